# cmake -DPLUGIN=path -DOBJDUMP=tool -P check_no_x87_math.cmake
# A Windows DLL carries none of the x87's transcendental or remainder instructions, whose
# results follow the host's x87 precision and its 66-bit pi.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${PLUGIN} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} cannot disassemble ${PLUGIN}")
endif()
string(REGEX MATCHALL "\t(fsin|fcos|fsincos|fpatan|fprem1?|fyl2xp1|fyl2x|f2xm1)[ \n]" found "${dump}")
if(found)
  list(REMOVE_DUPLICATES found)
  string(REGEX REPLACE "[\t\n ]" "" found "${found}")
  message(FATAL_ERROR "${PLUGIN} contains x87 instructions: ${found}")
endif()
message(STATUS "${PLUGIN}: no fsin, fcos, fsincos, fpatan, fprem, fyl2x or f2xm1")
