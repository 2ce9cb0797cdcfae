# The command-line tool's pictures (tests/scripts/check_plot.py): the
# characteristic of the report fixture, of the archive fixture of three runs
# and with --last, the refusals of files that are no report or a broken one,
# the picture of a whole simulated run (run --plot) against the plot of its
# report, and the recording picture of every sample against its analysis,
# rendered to PNG with rsvg-convert, and the same on a recording large
# enough to be drawn on several threads. Native build only: the script runs
# the host's Python on the host's tool.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_PLOT_DIR ${CMAKE_BINARY_DIR}/plot-cli)
    set(TELV_CHECK_PLOT ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_plot.py)
    set(TELV_REPORTS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/report)

    add_test(NAME plot_cli_characteristic
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_PLOT} characteristic $<TARGET_FILE:telvbench>
                     ${TELV_REPORTS}/full_report.txt ${TELV_PLOT_DIR}/characteristic)
    add_test(NAME plot_cli_archive
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_PLOT} archive $<TARGET_FILE:telvbench>
                     ${TELV_REPORTS}/archive_three_runs.txt ${TELV_PLOT_DIR}/archive)
    add_test(NAME plot_cli_refusals
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_PLOT} refusals $<TARGET_FILE:telvbench>
                     ${TELV_REPORTS}/full_report.txt ${TELV_PLOT_DIR}/refusals)
    add_test(NAME plot_cli_run
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_PLOT} run $<TARGET_FILE:telvbench>
                     ${CMAKE_SOURCE_DIR}/samples/telv_ovz.783 ${TELV_PLOT_DIR}/run)
    # A run writes the tool's last-report file beside it, as the other
    # tests of whole runs do: one after the other.
    set_tests_properties(plot_cli_run PROPERTIES RESOURCE_LOCK telvbench_report)
    foreach(sample telv_ovz.DAT telv_ovz.783 telv_ovz.TXT)
        string(REPLACE "." "_" name ${sample})
        add_test(NAME plot_cli_recording_${name}
                 COMMAND ${TELV_PYTHON} ${TELV_CHECK_PLOT} recording $<TARGET_FILE:telvbench>
                         ${CMAKE_SOURCE_DIR}/samples/${sample} ${TELV_PLOT_DIR}/${name})
    endforeach()
    add_test(NAME plot_cli_recording_lanes
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_PLOT} lanes $<TARGET_FILE:telvbench> -
                     ${TELV_PLOT_DIR}/lanes)
    add_test(NAME plot_cli_recording_large
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_PLOT} large $<TARGET_FILE:telvbench> -
                     ${TELV_PLOT_DIR}/large)
endif()
# The band of plot --nominal and the drift view of a large archive
# (tests/scripts/check_plot_nominal.py): bands in their outputs' colours,
# marks at the cells out of band and only there, and the drift view of
# 10,000 runs under 2 MB with its lanes (the operating times too), labels,
# counts of cells and of runs out of band, and its envelope, its title within
# the picture; the line of outcome counts of an archive's picture.
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME plot_cli_band
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_plot_nominal.py band
                     $<TARGET_FILE:telvbench> ${TELV_REPORTS}/full_report.txt ${TELV_PLOT_DIR}/band)
    add_test(NAME plot_cli_drift
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_plot_nominal.py drift
                     $<TARGET_FILE:telvbench> - ${TELV_PLOT_DIR}/drift)
    add_test(NAME plot_cli_counts
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_plot_nominal.py counts
                     $<TARGET_FILE:telvbench> - ${TELV_PLOT_DIR}/counts)
endif()
