# The command-line tool's run through a real sound server (PulseAudio, a
# server of the test's own under the build folder) against the same run on
# the simulated card (tests/scripts/check_sound_path.py). Native build
# only; real time, about 20 s.
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME run_cli_sound_pulse
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_sound_path.py
                     $<TARGET_FILE:telvbench> ${CMAKE_BINARY_DIR}/sound-path)
    # It writes the tool's last-report file, as the other run tests do.
    set_tests_properties(run_cli_sound_pulse PROPERTIES RESOURCE_LOCK telvbench_report
                         TIMEOUT 180 LABELS "sound")
endif()
