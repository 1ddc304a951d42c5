// Stands for the game in the update wizard's tests, copied in as "gunship": it notes its
// start and a SIGTERM in "game.log" in its folder and waits for the signal (30 s at most).
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile sig_atomic_t g_term = 0;
void onTerm(int) { g_term = 1; }

void note(const char* what) {
    if (FILE* f = fopen("game.log", "a")) {
        fprintf(f, "%s %d\n", what, static_cast<int>(getpid()));
        fclose(f);
    }
}
}  // namespace

int main() {
    signal(SIGTERM, onTerm);
    note("start");
    for (int i = 0; i < 3000 && !g_term; i++) usleep(10000);
    note(g_term ? "SIGTERM" : "timeout");
    return 0;
}
