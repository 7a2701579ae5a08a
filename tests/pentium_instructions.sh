#!/bin/sh
# The modules must run on the Pentium machines the simulator was made for: their code
# holds no instruction that came later (P6 conditional moves and compares, MMX, SSE).
#   pentium_instructions.sh OBJDUMP MODULE.gau...
set -u
objdump=$1
shift
status=0
for module in "$@"; do
  if ! listing=$("$objdump" -d --no-show-raw-insn "$module"); then
    echo "error: $objdump cannot disassemble $module" >&2
    status=1
    continue
  fi
  later=$(printf '%s\n' "$listing" |
    grep -E '^ *[0-9a-f]+:' |
    grep -E -i '	(cmov|fcmov|f(u)?comip?|fisttp|sysenter|sysexit|ldmxcsr|stmxcsr|movq|emms|pause|lfence|mfence|sfence|prefetch)|%x?mm[0-9]' |
    head -n 5)
  if [ -n "$later" ]; then
    echo "$module holds instructions a Pentium does not have:" >&2
    printf '%s\n' "$later" >&2
    status=1
  else
    echo "$module: Pentium instructions only"
  fi
done
exit $status
