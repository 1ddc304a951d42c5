#!/usr/bin/env bash
# Fails when code outside code/platform/ includes a system or outside-library header.
root=${1:-.}
hits=$(grep -rn -E '#[[:space:]]*include[[:space:]]*[<"](SDL|GL/|EGL/|epoxy/|ft2build|freetype|fontconfig|png\.h|jpeglib|zlib\.h|opus|sodium|unistd\.h|fcntl\.h|dirent\.h|sys/|pthread\.h|dlfcn\.h|signal\.h|poll\.h|netinet/|arpa/|netdb\.h|cpuid\.h|x86intrin|immintrin|spawn\.h|termios\.h|ucontext\.h|execinfo\.h|linux/)' \
  "$root/code" "$root/update" 2>/dev/null | grep -v "^$root/code/platform/")
if [ -n "$hits" ]; then
  echo "System headers outside code/platform/:"
  echo "$hits"
  exit 1
fi
echo "ok: system headers only in code/platform/"
