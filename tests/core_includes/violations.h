// What the core-include check must report: every include below but the first two, nine in all.
#include <string>
#include "core/base/date.h"
#include <sqlite3.h>
#include <curl/curl.h>
#include <time.h>
#include "posix/posix_platform.h"
#include "../db/table_rows.h"
#include "core/../cli/app.h"
#include "date.h"
#include ZELKOR_SOME_HEADER
  #  include <windows.h>
