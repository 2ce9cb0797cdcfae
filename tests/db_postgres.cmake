# The results database on PostgreSQL: every case on a real server that the
# test starts itself (tests/scripts/pg_server.py: initdb and pg_ctl on a
# Unix socket in a temporary folder, as the system user telvtest under
# root, stopped at the end), from the packages scripts/setup-debian.sh
# installs. The harness itself (tests/scripts/check_pg_server.py): the
# server stopped and its folder removed when the test fails, is
# interrupted or is killed. What only a server shows
# (tests/scripts/check_db_postgres.py): a wrong password refused and never
# printed, the target as libpq takes it, a server that is down, two
# imports of one archive at once, a connection lost in the middle of a
# file. Native builds with the PostgreSQL engine only.
if(NOT CMAKE_CROSSCOMPILING AND TARGET telvdb AND PostgreSQL_FOUND)
    set(TELV_PG_SERVER ${CMAKE_CURRENT_SOURCE_DIR}/scripts/pg_server.py)
    foreach(case failed interrupted killed)
        add_test(NAME pg_server_${case}
                 COMMAND ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_pg_server.py ${case})
    endforeach()
    foreach(case password libpq down together lost)
        add_test(NAME db_postgres_${case}
                 COMMAND ${TELV_PYTHON} ${TELV_PG_SERVER}
                         ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_db_postgres.py ${case}
                         $<TARGET_FILE:telvbench> ${CMAKE_BINARY_DIR}/db-postgres/${case})
    endforeach()
endif()

# The results database's table of cases (tests/scripts/check_db.py, on
# SQLite as db_cli_sqlite) on the server, one database a case.
if(NOT CMAKE_CROSSCOMPILING AND TARGET telvdb AND PostgreSQL_FOUND)
    add_test(NAME db_cli_postgres
             COMMAND ${TELV_PYTHON} ${TELV_PG_SERVER}
                     ${TELV_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_db.py $<TARGET_FILE:telvbench>
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/db-cli/postgres
                     "host=@TELV_PG_HOST@ port=@TELV_PG_PORT@ dbname=c_{case} user=@TELV_PG_USER@ password=@TELV_PG_PASSWORD@"
                     --make "${TELV_PYTHON} ${TELV_PG_SERVER} --createdb c_{case}")
endif()
