# A CTest include file: labels each discovered test of zelkor_tests by what it needs, so that a
# quick run can leave some out (ctest -LE 'postgres|wine|slow').
#   unit      a test beside the code in src/
#   e2e       a suite of tests/*_test.cc: whole feeds, the command as a process, faults
#   postgres  needs the server scripts/test.sh starts (ZELKOR_TEST_PG_URL); skipped without it
#   mariadb   needs the MariaDB server scripts/test.sh starts (ZELKOR_TEST_ODBC_MARIADB); skipped
#             without it; its tests run one at a time, as the host's databases c and m are the
#             server's own
#   slow      takes seconds, not milliseconds
# It reads the suites from the end-to-end sources when ctest runs, so a new suite needs no entry
# here. Expects ZELKOR_E2E_TEST_FILES and zelkor_tests_TESTS (from gtest_discover_tests).
cmake_policy(VERSION 3.25)  # ctest reads this file with the old policies otherwise

set(e2e_suites)
foreach(file IN LISTS ZELKOR_E2E_TEST_FILES)
  file(STRINGS "${file}" lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([A-Za-z0-9_]+,")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+),.*" "\\1" suite "${line}")
    list(APPEND e2e_suites "${suite}")
  endforeach()
endforeach()

# Tests that need the PostgreSQL server; without it they skip.
set(postgres_tests "/postgres( |$|_)" "^PostgresGatewayTest\\." "^PostgresGatewayServer\\."
  "\\.Postgres" "^DatabaseFaultTest\\.ServerStopped")

# Seconds each: whole three-year answers, locks and timeouts waited out, servers stopped and
# started, every profile or exit code as a process of its own, pages drawn by a browser.
set(slow_tests "^PostgresGatewayServer\\.StoppedMidRun" "^DatabaseFaultTest\\.ServerStoppedMidRun"
  "^DatabaseFaultTest\\.FullDisk" "^DatabaseFaultTest\\.LockedDatabase"
  "^PostgresGatewayTest\\.DateLiteralsOfEachOrder" "\\.ImportsThreeYearsOnceThenOnlyNewDays/"
  "^CliTest\\.EveryRegionalProfile" "^CliTest\\.ExitCodesTellWhatHappened"
  "RateReportCommandTest\\." "RunTransactionTest\\." "OverlappingRunsTest\\."
  "RetriesCommandTest\\." "OdbcCommandTest\\." "OdbcStoppedServerTest\\."
  "CommandDatabaseTest\\.ASecondRunWaits" "FirstRunTest\\." "ManyDatabasesTest\\."
  "^SwedishCommandTest\\.WithoutAKeyTheBanksWaitsAreObeyed")

set(mariadb_tests "/mariadb( |$)" "^OdbcFailureTest\\.")

foreach(test IN LISTS zelkor_tests_TESTS)
  # [Instance/]Suite.Name[/Parameter]
  string(REGEX REPLACE "^([^/.]*/)?([^.]*)\\..*" "\\2" suite "${test}")
  if(suite IN_LIST e2e_suites)
    set(labels e2e)
  else()
    set(labels unit)
  endif()
  foreach(label IN ITEMS postgres mariadb slow)
    foreach(pattern IN LISTS ${label}_tests)
      if(test MATCHES "${pattern}")
        list(APPEND labels ${label})
        break()
      endif()
    endforeach()
  endforeach()
  set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
  # A parallel run starts the slow tests first, so that the quick ones fill in around them
  # instead of one slow test ending the run alone (ctest's own timings, once it has some, win).
  if("slow" IN_LIST labels)
    set_tests_properties("${test}" PROPERTIES COST 100)
  endif()
  if("mariadb" IN_LIST labels)
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK zelkor_mariadb)
  endif()
endforeach()
