# The command line in its user's language (intl/, po/ru.po): the help and
# refusals of a few commands in Russian and in English as the locale
# chooses (tests/scripts/check_intl_cli.py, natively and, in the Windows
# build, under Wine in the prefix of the environment, WINEPREFIX, with
# the console's code page), the catalogue against the messages the
# sources mark, with gettext's checks (tests/scripts/check_catalogue.py),
# and the Russian man page made from the Russian help, rendered by man
# (tests/scripts/check_man_ru.py).
if(CMAKE_CROSSCOMPILING)
    find_program(TELV_HOST_PYTHON NAMES python3 REQUIRED)
    add_test(NAME intl_cli_languages_wine
             COMMAND ${TELV_HOST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_intl_cli.py
                     $<TARGET_FILE:telvbench> ${CMAKE_BINARY_DIR}/intl-cli-wine --wine)
    set_tests_properties(intl_cli_languages_wine PROPERTIES LABELS "wine" TIMEOUT 300)
else()
    add_test(NAME intl_cli_languages
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_intl_cli.py
                     $<TARGET_FILE:telvbench> ${CMAKE_BINARY_DIR}/intl-cli)
    add_test(NAME intl_catalogue
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_catalogue.py
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/intl-catalogue)
    find_program(TELV_TEST_HELP2MAN help2man)
    find_program(TELV_TEST_MAN man)
    if(TELV_TEST_HELP2MAN AND TELV_TEST_MAN)
        add_test(NAME intl_man_pages
                 COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_man_ru.py
                         $<TARGET_FILE:telvbench> ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/intl-man)
    endif()
endif()
