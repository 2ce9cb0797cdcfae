# The command-line tool's tone export against an independent reader
# (tests/scripts/check_wav.py: Python's wave module, its own synthesis and
# frequency measurement), and its refusal of bad arguments. Native build
# only: the scripts run the host's Python on the host's tool.
if(NOT CMAKE_CROSSCOMPILING)
    set(TELV_TONE_DIR ${CMAKE_BINARY_DIR}/tone-cli)
    file(MAKE_DIRECTORY ${TELV_TONE_DIR})
    set(TELV_CHECK_WAV ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_wav.py)

    # One case: export the tone KIND ARGS... to tone-cli/NAME.wav, then
    # check that file with the same KIND and ARGS.
    function(telv_tone_cli_case name)
        set(file ${TELV_TONE_DIR}/${name}.wav)
        add_test(NAME tone_cli_export_${name}
                 COMMAND telvbench tone ${ARGN} -o ${file})
        set_tests_properties(tone_cli_export_${name} PROPERTIES FIXTURES_SETUP tone_cli_${name})
        add_test(NAME tone_cli_check_${name}
                 COMMAND ${TELV_PYTHON} ${TELV_CHECK_WAV} ${file} ${ARGN})
        set_tests_properties(tone_cli_check_${name} PROPERTIES FIXTURES_REQUIRED tone_cli_${name})
    endfunction()

    telv_tone_cli_case(calib1k calib1k)
    telv_tone_cli_case(calib50 calib50)
    telv_tone_cli_case(selective440 selective)
    telv_tone_cli_case(nonselective1k selective --freq 1000 --nonselective --ue 20000 --uu50 30000)
    telv_tone_cli_case(characteristic50 characteristic --freq 50 --amplitude 7000)
    telv_tone_cli_case(characteristic251 characteristic --amplitude 13000 --freq 251 --ue 15000)
    telv_tone_cli_case(characteristic10k_hv characteristic --freq 10000 --amplitude 3000 --hv
                       --ue 20000 --ue50 10000 --uu50 30000)
    telv_tone_cli_case(threshold_stage4 threshold --amplitude 16970 --ue50 17000)
    telv_tone_cli_case(threshold_stage5_hv threshold --amplitude 8485 --left-count 88200 --hv --uu50 20000)

    add_test(NAME tone_cli_bad_arguments
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/tone_cli_errors.py
                     $<TARGET_FILE:telvbench> ${TELV_TONE_DIR}/errors)
endif()
