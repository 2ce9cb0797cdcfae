# The results database (tests/scripts/check_db.py): one table of cases -
# import, re-import, a grown and a flawed archive, two imports at once, an
# import killed mid-file, db plot and db protocol against plot and protocol
# of the archive, the assessments, a newer schema, SQL-like text, a file
# that is not a database, a password never echoed, the default file, run
# --db - here on SQLite, each case in a file of its own. The same script
# takes a PostgreSQL connection string as its target. Native build only:
# the Windows build has no database.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
    add_test(NAME db_cli_sqlite
             COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_db.py $<TARGET_FILE:telvbench>
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/db-cli/sqlite)
endif()
