# The verdict on the command line (tests/scripts/check_assess.py): assess of
# a hand-written archive of three runs, one failing (per-run verdicts, exit
# status 3, the JSON's fields); nominal of three reference runs (the
# medians, and the three pass against them); bad nominal files refused by
# assess and run --nominal with the line named and nothing written; the
# verdict of run --nominal, passing and failing; the flaws an editor or
# the operator leaves in an archive, read through (a header glued to the
# line before, a report saved again later, a row twice, another unit's
# runs, the program's append after a trimmed save). Native
# build only: the script runs the host's Python on the host's tool.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_ASSESS_DIR ${CMAKE_BINARY_DIR}/assess-cli)
    set(TELV_CHECK_ASSESS ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_assess.py)
    set(TELV_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)

    add_test(NAME assess_cli_archive
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_ASSESS} archive $<TARGET_FILE:telvbench>
                     ${TELV_FIXTURES}/report/assess_three_runs.txt ${TELV_FIXTURES}/nominal/telv_type.ini
                     ${TELV_ASSESS_DIR}/archive)
    add_test(NAME assess_cli_nominal
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_ASSESS} nominal $<TARGET_FILE:telvbench>
                     ${TELV_FIXTURES}/report/archive_three_runs.txt - ${TELV_ASSESS_DIR}/nominal)
    add_test(NAME assess_cli_refusals
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_ASSESS} refusals $<TARGET_FILE:telvbench>
                     ${TELV_FIXTURES}/report/assess_three_runs.txt ${TELV_FIXTURES}/nominal/telv_type.ini
                     ${TELV_ASSESS_DIR}/refusals)
    add_test(NAME assess_cli_run
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_ASSESS} run $<TARGET_FILE:telvbench> -
                     ${TELV_FIXTURES}/nominal/telv_type.ini ${TELV_ASSESS_DIR}/run)
    add_test(NAME assess_cli_flaws
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_ASSESS} flaws $<TARGET_FILE:telvbench> - -
                     ${TELV_ASSESS_DIR}/flaws)
    # Runs write the tool's last-report file beside it, one at a time.
    set_tests_properties(assess_cli_refusals assess_cli_run assess_cli_flaws PROPERTIES RESOURCE_LOCK telvbench_report)
endif()
