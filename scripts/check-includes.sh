#!/usr/bin/env bash
# Fails when code outside code/platform/ includes a system or outside-library header, or
# when anything outside the platform layer (tests, benchmarks, fuzz targets and tools
# included) includes one of its internal headers.
root=${1:-.}
hits=$(grep -rn -E '#[[:space:]]*include[[:space:]]*[<"](SDL|GL/|EGL/|epoxy/|ft2build|freetype|fontconfig|png\.h|jpeglib|zlib\.h|opus|sodium|gtk/|glib|unistd\.h|fcntl\.h|dirent\.h|sys/|pthread\.h|dlfcn\.h|signal\.h|poll\.h|netinet/|arpa/|netdb\.h|cpuid\.h|x86intrin|immintrin|spawn\.h|termios\.h|ucontext\.h|execinfo\.h|linux/)' \
  "$root/code" "$root/update" 2>/dev/null | grep -v "^$root/code/platform/")
internal=$(grep -rn -E '#[[:space:]]*include[[:space:]]*"platform/internal/' \
  "$root/code" "$root/update" "$root/tests" "$root/bench" "$root/fuzz" "$root/tools" 2>/dev/null |
  grep -v "^$root/code/platform/")
status=0
if [ -n "$hits" ]; then
  echo "System headers outside code/platform/:"
  echo "$hits"
  status=1
fi
if [ -n "$internal" ]; then
  echo "The platform layer's internal headers included from outside it:"
  echo "$internal"
  status=1
fi
[ $status -eq 0 ] && echo "ok: system headers only in code/platform/, its internal headers only there"
exit $status
