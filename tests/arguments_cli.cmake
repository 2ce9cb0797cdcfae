# The same mistake in the arguments told in the same words by every
# command (tests/scripts/check_arguments.py): an unknown option, an option
# without its value or given twice, a value that is none of an option's
# choices, an operand too many or none, an option the command cannot do
# without. Native build only: the script runs the
# host's Python on the host's tool.
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME arguments_cli
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_arguments.py
                     $<TARGET_FILE:telvbench> ${CMAKE_BINARY_DIR}/arguments-cli)
endif()
