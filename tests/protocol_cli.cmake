# The printable protocol (tests/scripts/check_protocol.py): a whole run of
# stages 1 to 6 with --nominal and --protocol, printed to PDF by headless
# Chromium and read back with poppler-utils (at most two A4 pages, the
# verdict, the unit's number, every value of the report and the header's
# calibration, amplifier, recording and band; the archived run without a
# nominal on one A4 page; page 1 kept as
# protocol-cli/print/protocol-page1.png); and the page itself without a
# browser (self-contained, one page per run of an archive, --last, the
# signs, the counts line, the deviations' signs, the clean print without a
# nominal, the one-sided fields printed "≤ N" and "≥ N", the refusals). Native build
# only: the script runs the host's Python, Chromium and poppler.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_CHECK_PROTOCOL ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_protocol.py)
    foreach(mode print pages)
        add_test(NAME protocol_cli_${mode}
                 COMMAND ${TELV_PYTHON} ${TELV_CHECK_PROTOCOL} ${mode} $<TARGET_FILE:telvbench>
                         ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/protocol-cli/${mode})
    endforeach()
    # A whole run writes the tool's last-report file, as the other tests of
    # whole runs do: one after the other.
    set_tests_properties(protocol_cli_print PROPERTIES RESOURCE_LOCK telvbench_report TIMEOUT 300)
endif()
