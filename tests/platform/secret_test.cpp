// Texts protected under the user's own key: the round trip, the key file made on first
// use, and forms that are not the user's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sys/secret.h"
#include "tests/support/testutil.h"

namespace {

// XDG_CONFIG_HOME set to a folder of the test's own while it lives.
struct OwnConfig {
    OwnConfig() {
        const char* x = getenv("XDG_CONFIG_HOME");
        had = x != nullptr;
        old = x ? x : "";
        use(dir.file("config"));
    }
    ~OwnConfig() {
        if (had)
            setenv("XDG_CONFIG_HOME", old.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    void use(const std::string& path) { setenv("XDG_CONFIG_HOME", path.c_str(), 1); }
    TempDir dir;
    std::string old;
    bool had;
};

TEST(Secret, ATextComesBackAndTheKeyIsTheUsersOwn) {
    OwnConfig cfg;
    char sealed[256], plain[64];
    ASSERT_TRUE(pl_ProtectText("hunter2", sealed, sizeof sealed));
    EXPECT_EQ(std::string(sealed).rfind(PL_PROTECTED_PREFIX, 0), 0u);
    EXPECT_EQ(strlen(sealed) + 1, pl_ProtectedSize(7));
    EXPECT_EQ(strpbrk(sealed, " \t,;\"="), nullptr);  // a single token of the settings file
    ASSERT_TRUE(pl_UnprotectText(sealed, plain, sizeof plain));
    EXPECT_STREQ(plain, "hunter2");

    // The same text gives the same form: a file written twice does not change.
    char again[256];
    ASSERT_TRUE(pl_ProtectText("hunter2", again, sizeof again));
    EXPECT_STREQ(again, sealed);
    ASSERT_TRUE(pl_ProtectText("hunter3", again, sizeof again));
    EXPECT_STRNE(again, sealed);

    struct stat st;
    std::string key = cfg.dir.file("config/gunship/password.key");
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // A key others may read is closed to them again when it is used.
    chmod(key.c_str(), 0644);
    ASSERT_TRUE(pl_UnprotectText(sealed, plain, sizeof plain));
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An empty text is protected too.
    ASSERT_TRUE(pl_ProtectText("", again, sizeof again));
    ASSERT_TRUE(pl_UnprotectText(again, plain, sizeof plain));
    EXPECT_STREQ(plain, "");
}

TEST(Secret, FormsThatAreNotTheUsersOwnOpenToNothing) {
    OwnConfig cfg;
    char sealed[256], plain[64];
    ASSERT_TRUE(pl_ProtectText("a password", sealed, sizeof sealed));
    std::string s = sealed;

    std::string damaged = s;
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    for (const std::string& t : {std::string("a password"), damaged, s.substr(0, 12), std::string(PL_PROTECTED_PREFIX),
                                 std::string(PL_PROTECTED_PREFIX "!!!!"), s + "="}) {
        strcpy(plain, "untouched");
        EXPECT_FALSE(pl_UnprotectText(t.c_str(), plain, sizeof plain)) << t;
        EXPECT_STREQ(plain, "") << t;
    }
    // The plain text must fit the output.
    EXPECT_FALSE(pl_UnprotectText(sealed, plain, 10));
    EXPECT_TRUE(pl_UnprotectText(sealed, plain, 11));
    // So must the protected form.
    EXPECT_FALSE(pl_ProtectText("a password", sealed, pl_ProtectedSize(10) - 1));

    // Another user's key: the form is not theirs to open, and opening makes no key.
    OwnConfig other;
    EXPECT_FALSE(pl_UnprotectText(s.c_str(), plain, sizeof plain));
    struct stat st;
    EXPECT_NE(stat(other.dir.file("config/gunship/password.key").c_str(), &st), 0);

    // A key file of the wrong size is left alone and nothing is protected with it.
    ASSERT_TRUE(pl_ProtectText("x", sealed, sizeof sealed));
    std::string key = other.dir.file("config/gunship/password.key");
    test_WriteFile(key, "short");
    EXPECT_FALSE(pl_ProtectText("x", sealed, sizeof sealed));
    EXPECT_STREQ(sealed, "");
    EXPECT_EQ(test_ReadFile(key), "short");
}

TEST(Secret, WithoutAConfigFolderTheHomeFolderServes) {
    OwnConfig cfg;
    const char* h = getenv("HOME");
    std::string oldHome = h ? h : "";
    setenv("HOME", cfg.dir.path.c_str(), 1);
    cfg.use("relative/ignored");
    char sealed[256];
    EXPECT_TRUE(pl_ProtectText("x", sealed, sizeof sealed));
    struct stat st;
    EXPECT_EQ(stat(cfg.dir.file(".config/gunship/password.key").c_str(), &st), 0);
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_FALSE(pl_ProtectText("x", sealed, sizeof sealed));
    if (h) setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
