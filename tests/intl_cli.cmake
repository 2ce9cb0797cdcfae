# The command line in its user's language (intl/, po/ru.po): the help and
# refusals of a few commands in Russian and in English as the locale
# chooses (tests/scripts/check_intl_cli.py; under Wine:
# tests/wine/run-cli-language-tests.sh), the catalogue against the
# messages the sources mark, with gettext's checks
# (tests/scripts/check_catalogue.py), and the Russian man page made from
# the Russian help, rendered by man (tests/scripts/check_man_ru.py).
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME intl_cli_languages
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_intl_cli.py
                     $<TARGET_FILE:telvbench> ${CMAKE_BINARY_DIR}/intl-cli)
    add_test(NAME intl_catalogue
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_catalogue.py
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/intl-catalogue)
endif()
