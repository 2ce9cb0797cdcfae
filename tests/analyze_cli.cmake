# The command-line tool's analysis of the sample recordings against their
# expected results (samples/expected.json, written with the samples by
# scripts/make_samples.py from an independent implementation), and its
# refusals (tests/scripts/check_analyze.py). Native build only: the script
# runs the host's Python on the host's tool.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_ANALYZE_DIR ${CMAKE_BINARY_DIR}/analyze-cli)
    set(TELV_CHECK_ANALYZE ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_analyze.py)
    set(TELV_SAMPLES ${CMAKE_SOURCE_DIR}/samples)

    foreach(sample telv_ovz.DAT telv_ovz.783 telv_ovz.TXT)
        string(REPLACE "." "_" name ${sample})
        add_test(NAME analyze_cli_${name}
                 COMMAND ${TELV_PYTHON} ${TELV_CHECK_ANALYZE} sample $<TARGET_FILE:telvbench>
                         ${TELV_SAMPLES}/${sample} ${TELV_SAMPLES}/expected.json ${TELV_ANALYZE_DIR}/${name})
    endforeach()

    add_test(NAME analyze_cli_refusals
             COMMAND ${TELV_PYTHON} ${TELV_CHECK_ANALYZE} refusals $<TARGET_FILE:telvbench>
                     ${TELV_ANALYZE_DIR}/refusals)
endif()
