#!/bin/sh
# Runs the full-disk conversion test with its output folder on a 64 KiB tmpfs, mounted in a
# private mount namespace. Exit 77 (skipped) where such a namespace cannot be made.
test_binary=$1
dir=$(mktemp -d) || exit 77
if ! unshare -rm sh -c "mount -t tmpfs -o size=64k tmpfs '$dir'" 2>/dev/null; then
  rmdir "$dir"
  exit 77
fi
unshare -rm sh -c "mount -t tmpfs -o size=64k tmpfs '$dir' && ZM_FULLDISK_DIR='$dir' '$test_binary' --gtest_filter='HapConverterTest.AFullDiskLeavesTheFinalFileAlone'"
rc=$?
rmdir "$dir"
exit $rc
