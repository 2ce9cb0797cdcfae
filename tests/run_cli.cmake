# The command-line tool's whole run against its contract, and as a person
# sees it in a terminal (tests/scripts/check_run.py; the terminal part
# drives the tool in tmux). Native build only: the script runs the host's
# Python on the host's tool.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_CHECK_RUN ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_run.py)
    foreach(mode contract terminal)
        add_test(NAME run_cli_${mode}
                 COMMAND ${TELV_PYTHON} ${TELV_CHECK_RUN} ${mode} $<TARGET_FILE:telvbench>
                         ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/run-cli/${mode})
    endforeach()
    # Both write the tool's last-report file: one after the other.
    set_tests_properties(run_cli_contract run_cli_terminal PROPERTIES RESOURCE_LOCK telvbench_report)
    set_tests_properties(run_cli_terminal PROPERTIES TIMEOUT 240)
endif()
