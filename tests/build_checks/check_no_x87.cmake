# Checks that the library's own code (the objects in LIBRARY, an archive)
# computes nothing with the x87 unit: doubles go through SSE2 only, since
# x87 arithmetic rounds differently and even an x87 load and store of a
# double turns a signalling NaN into a quiet one.  The only x87
# instructions allowed are those that save and set the x87 environment.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn -M intel ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d failed on ${LIBRARY}")
endif()
# Every x87 mnemonic begins with f; of the other instructions that do,
# none occurs in compiled C++.
string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+f[a-z0-9]*[ \t\n]" hits "${out}")
set(x87 "")
foreach(hit IN LISTS hits)
  string(REGEX REPLACE ".*:[ \t]+(f[a-z0-9]*).*" "\\1" mnemonic "${hit}")
  if(NOT mnemonic MATCHES "^(fnstenv|fldenv|fnclex|fldcw|fnstcw|fwait)$")
    list(APPEND x87 "${mnemonic}")
  endif()
endforeach()
string(REGEX MATCHALL "\n[ \t]*[0-9a-f]+:[ \t]+[a-z]" instructions "${out}")
list(LENGTH instructions count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} instructions disassembled from ${LIBRARY}")
endif()
if(x87)
  list(REMOVE_DUPLICATES x87)
  message(FATAL_ERROR "x87 instructions in ${LIBRARY}: ${x87}")
endif()
message(STATUS "${count} instructions, no x87 arithmetic")
