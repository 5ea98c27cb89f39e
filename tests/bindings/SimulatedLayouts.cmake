# Reads the simulated board's header (include/pylix_simulated_board.h) and
# writes two programs that print its layouts in one format, one line each:
#   record NAME SIZE
#   field NAME MEMBER OFFSET SIZE
#   constant NAME VALUE
# - a C program, the header's own word: offsetof and sizeof of every member
#   the header declares, and every PYLIX_SIM_ constant;
# - a Pascal program that prints the same of PylixSimulatedBoard.pas, with
#   the C names: a member the unit lacks or misnames fails its compile, one
#   of another offset or size prints another line.
# The C# binding prints its own by reflection (BindingTests.cs layouts); the
# test compares each with the C program's lines.
function(pylix_simulated_layout_programs header c_out pascal_out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REPLACE ";" "@" text "${text}")

  set(c "/* Made from pylix_simulated_board.h by SimulatedLayouts.cmake. */\n")
  string(APPEND c "#include <stddef.h>\n#include <stdio.h>\n#include <pylix_simulated_board.h>\n\n")
  string(APPEND c "int main(void) {\n")
  set(pascal "{ Made from pylix_simulated_board.h by SimulatedLayouts.cmake. }\n")
  string(APPEND pascal "program simulated_layouts;\n\n{$MODE DELPHI}\n{$APPTYPE CONSOLE}\n\n")
  string(APPEND pascal "uses\n  PylixSimulatedBoard;\n\n")
  set(pascal_types "")
  set(pascal_body "")

  string(REGEX MATCHALL "typedef struct PYLIX_SIM_[A-Z0-9_]+ {[^}]*}" structs "${text}")
  set(index 0)
  foreach(struct IN LISTS structs)
    string(REGEX MATCH "typedef struct (PYLIX_SIM_[A-Z0-9_]+)" ignored "${struct}")
    set(name ${CMAKE_MATCH_1})
    set(pointer P${index})
    math(EXPR index "${index} + 1")
    string(APPEND c "  printf(\"record ${name} %u\\n\", (unsigned)sizeof(${name}));\n")
    string(APPEND pascal_types "  ${pointer} = ^${name};\n")
    string(APPEND pascal_body "  WriteLn('record ${name} ', SizeOf(${name}));\n")
    string(REGEX MATCHALL "[A-Za-z0-9_]+[ \t]+[A-Za-z0-9_]+(\\[[0-9]+\\])?@" members "${struct}")
    if(NOT members)
      message(FATAL_ERROR "SimulatedLayouts.cmake: no members found in ${name}")
    endif()
    foreach(member IN LISTS members)
      string(REGEX MATCH "[ \t]([A-Za-z0-9_]+)(\\[[0-9]+\\])?@$" ignored "${member}")
      set(field ${CMAKE_MATCH_1})
      string(APPEND c "  printf(\"field ${name} ${field} %u %u\\n\", (unsigned)offsetof(${name}, ${field}), "
                      "(unsigned)sizeof(((${name} *)0)->${field}));\n")
      string(APPEND pascal_body "  WriteLn('field ${name} ${field} ', PtrUInt(@${pointer}(nil)^.&${field}), ' ', "
                                "SizeOf(${pointer}(nil)^.&${field}));\n")
    endforeach()
  endforeach()
  if(index EQUAL 0)
    message(FATAL_ERROR "SimulatedLayouts.cmake: no records found in ${header}")
  endif()

  string(REGEX MATCHALL "#define[ \t]+PYLIX_SIM_[A-Z0-9_]+[ \t]+[^\n]+" defines "${text}")
  foreach(define IN LISTS defines)
    string(REGEX MATCH "#define[ \t]+(PYLIX_SIM_[A-Z0-9_]+)[ \t]+(.*)$" ignored "${define}")
    set(constant ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" value)
    if(value MATCHES "^\"")
      string(APPEND c "  printf(\"constant ${constant} %s\\n\", ${constant});\n")
    else()
      string(APPEND c "  printf(\"constant ${constant} %lu\\n\", (unsigned long)(${constant}));\n")
    endif()
    string(APPEND pascal_body "  WriteLn('constant ${constant} ', ${constant});\n")
  endforeach()

  string(APPEND c "  return 0;\n}\n")
  string(APPEND pascal "type\n${pascal_types}\nbegin\n${pascal_body}end.\n")
  file(WRITE ${c_out} "${c}")
  file(WRITE ${pascal_out} "${pascal}")
endfunction()
