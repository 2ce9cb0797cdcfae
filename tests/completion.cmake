# The bash completion made from the tool's --help texts
# (packaging/cli_help.py), driven as bash drives it
# (tests/scripts/check_completion.py): the options each command takes,
# the values an option lists, file names only where a file goes. Native
# build only, where bash-completion is.
if(NOT CMAKE_CROSSCOMPILING AND EXISTS /usr/share/bash-completion/bash_completion)
    add_test(NAME completion_cli
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_completion.py
                     $<TARGET_FILE:telvbench> ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/completion-cli)
endif()
