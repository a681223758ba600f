#!/usr/bin/env bash
# Compiles the Java side (the app's NativeHost and the test classes) and runs the JNI host test
# on the desktop JVM with JNI checking on; any JNI misuse the VM reports fails the test.
#   tests/jni/run_jni_test.sh JAVAC JAVA LIBRARY_DIR SOURCE_DIR
set -euo pipefail
javac=$1 java=$2 libdir=$3 root=$4
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
"$javac" -encoding UTF-8 -d "$classes" \
  "$root/android/app/src/main/java/org/fireworks/sandbox/NativeHost.java" \
  "$root"/tests/jni/*.java
status=0
"$java" -Xcheck:jni -Dfile.encoding=UTF-8 -Djava.library.path="$libdir" -cp "$classes" \
  JniHostTest "$root" >"$classes/out.txt" 2>&1 || status=$?
cat "$classes/out.txt"
if grep -q "WARNING in native method" "$classes/out.txt"; then
  echo "jni host test: the VM reported JNI misuse"
  exit 1
fi
exit "$status"
