#!/bin/sh
# Runs a program that raises an access violation inside a call that the
# binding translates, and passes when the fault ended the program: it said it
# was calling, and neither caught the fault as a pylix failure nor returned.
#   expect_crash.sh COMMAND...
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
echo "exit status $status"
case $output in
  *"calling pylix"*) ;;
  *) echo "expect_crash.sh: the program never made the call"; exit 1 ;;
esac
case $output in
  *"swallowed"* | *"the call returned"*) echo "expect_crash.sh: the fault did not end the program"; exit 1 ;;
esac
[ $status -ne 0 ] || { echo "expect_crash.sh: exit status 0"; exit 1; }
