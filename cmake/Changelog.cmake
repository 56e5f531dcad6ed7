# The packages' version and maintainer, read from packaging/changelog, whose
# latest entry has to name this project's version: the Debian package, the
# Windows installer and the program's own version resource then cannot
# disagree. Sets TRELVIK_PACKAGE_VERSION, TRELVIK_MAINTAINER ("Name <mail>"),
# TRELVIK_PUBLISHER (the name alone) and TRELVIK_CHANGELOG_EPOCH (the entry's
# date in seconds since 1970, what dpkg gives SOURCE_DATE_EPOCH).
set(changelog_file ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_file})
file(STRINGS ${changelog_file} changelog_lines)
list(GET changelog_lines 0 changelog_head)
if(NOT changelog_head MATCHES "^trelvik \\(([^)]+)\\) ")
  message(FATAL_ERROR "${changelog_file}: the first line is not an entry's heading: ${changelog_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${changelog_file}: the latest entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
set(TRELVIK_PACKAGE_VERSION ${CMAKE_MATCH_1})
set(TRELVIK_MAINTAINER "")
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- ((.+) <[^>]+>)  (.*)$")
    set(TRELVIK_MAINTAINER ${CMAKE_MATCH_1})
    set(TRELVIK_PUBLISHER ${CMAKE_MATCH_2})
    set(changelog_date "${CMAKE_MATCH_3}")
    break()
  endif()
endforeach()
if(NOT TRELVIK_MAINTAINER)
  message(FATAL_ERROR "${changelog_file}: the latest entry has no trailer line")
endif()

# The date, as RFC 5322 writes it ("Wed, 16 Dec 2026 05:00:00 +0000"), in
# seconds since 1970: days from the civil date, then the time of day.
if(NOT changelog_date MATCHES "^[A-Z][a-z][a-z], +([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "${changelog_file}: the trailer's date is not as dpkg writes it: ${changelog_date}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
if(month LESS 0)
  message(FATAL_ERROR "${changelog_file}: no month ${CMAKE_MATCH_2} in the trailer's date")
endif()
math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
# March is the first month of the year, so that February's day is the last.
if(month LESS 2)
  math(EXPR year "${year} - 1")
  math(EXPR month "${month} + 10")
else()
  math(EXPR month "${month} - 2")
endif()
math(EXPR era "${year} / 400")
math(EXPR year_of_era "${year} - ${era} * 400")
math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
math(EXPR TRELVIK_CHANGELOG_EPOCH "(${era} * 146097 + ${day_of_era} - 719468) * 86400 + ${seconds} - ${offset}")

# The version as Windows writes it in a program's version resource: four
# numbers (1.0 is 1,0,0,0).
if(NOT TRELVIK_PACKAGE_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "${changelog_file}: ${TRELVIK_PACKAGE_VERSION} is not a version Windows can carry (up to four numbers)")
endif()
string(REPLACE "." ";" trelvik_version_numbers ${TRELVIK_PACKAGE_VERSION})
list(LENGTH trelvik_version_numbers trelvik_version_length)
while(trelvik_version_length LESS 4)
  list(APPEND trelvik_version_numbers 0)
  math(EXPR trelvik_version_length "${trelvik_version_length} + 1")
endwhile()
string(REPLACE ";" "," TRELVIK_VERSION_COMMAS "${trelvik_version_numbers}")
