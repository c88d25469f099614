# The training run of the profile-guided build (see cmake/pgo.cmake):
#
#   cmake -DTRAINEE=<instrumented tarvik> -DBENCH_DIR=<source>/bench
#         -DINSTRUMENTED_DIR=<its build folder> -DPROFILE_DIR=<this build folder>
#         -DWORK_DIR=<scratch folder> -DSTAMP=<file> -P pgo_train.cmake
#
# Runs each benchmark program of BENCH_DIR/benchmarks.txt at its quick size
# (a second or so for the whole set), as bench/run does: the numbered lines,
# then RUN, on standard input of "tarvik -q". Each must end normally and print
# its CHECKSUM line. The .gcda files the runs leave in INSTRUMENTED_DIR are
# then copied to the same relative paths under PROFILE_DIR, and STAMP is
# touched. Nothing is written outside WORK_DIR, INSTRUMENTED_DIR and
# PROFILE_DIR.

foreach(var TRAINEE BENCH_DIR INSTRUMENTED_DIR PROFILE_DIR WORK_DIR STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "pgo_train.cmake: ${var} is not set")
  endif()
endforeach()

function(training_failed)
  string(JOIN "" what ${ARGV})
  message(FATAL_ERROR "Profile-guided build: the training failed: ${what}\n"
                      "(configure with -DTARVIK_PGO=OFF to build without the training)")
endfunction()

# A fresh profile: counts from an earlier binary are not summed into it.
file(GLOB_RECURSE old_profile "${INSTRUMENTED_DIR}/*.gcda")
if(old_profile)
  file(REMOVE ${old_profile})
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The program's home, cache and temporary folders are the scratch folder, and
# the profile goes where the instrumented objects were compiled.
set(ENV{HOME} "${WORK_DIR}")
set(ENV{XDG_CACHE_HOME} "${WORK_DIR}")
set(ENV{TMPDIR} "${WORK_DIR}")
unset(ENV{GCOV_PREFIX})
unset(ENV{GCOV_PREFIX_STRIP})

# benchmarks.txt: name, full size, quick size, test size, description. Only
# the numbers are read, so the characters that split or group CMake lists go.
file(READ "${BENCH_DIR}/benchmarks.txt" manifest)
string(REGEX REPLACE "[][;]" " " manifest "${manifest}")
string(REPLACE "\n" ";" manifest "${manifest}")
set(count 0)
foreach(line IN LISTS manifest)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z0-9_]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
    training_failed("bad line in ${BENCH_DIR}/benchmarks.txt: ${line}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(size "${CMAKE_MATCH_3}")

  # The size is the number on line 10 ("10 N=1000", "10 N%=20").
  set(program "${BENCH_DIR}/tarvik/${name}.bas")
  if(NOT EXISTS "${program}")
    training_failed("no program ${program}")
  endif()
  file(READ "${program}" text)
  set(text "\n${text}\n")
  set(size_line "\n(10 +[A-Za-z][A-Za-z0-9_]*%? *= *)[0-9]+( *\r?\n)")
  if(NOT text MATCHES "${size_line}")
    training_failed("no size line in ${program}")
  endif()
  string(REGEX REPLACE "${size_line}" "\n\\1${size}\\2" text "${text}")
  string(REGEX REPLACE "^\n+" "" text "${text}")
  string(REGEX REPLACE "\n+$" "\n" text "${text}")
  set(input "${WORK_DIR}/${name}.in")
  file(WRITE "${input}" "${text}RUN\n")

  execute_process(
    COMMAND "${TRAINEE}" -q
    INPUT_FILE "${input}"
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    TIMEOUT 120
  )
  if(NOT status STREQUAL "0")
    set(problem "exit status ${status}")
  elseif(NOT output MATCHES "(^|\n)CHECKSUM +-?[0-9]+")
    set(problem "no CHECKSUM line")
  endif()
  if(DEFINED problem)
    # The last five lines it printed, then its errors, kept as they are.
    set(one "[^\n]*\n")
    string(STRIP "${output}" output)
    string(REGEX REPLACE "^.*\n(${one}${one}${one}${one}[^\n]*)$" "\\1" output "${output}")
    string(STRIP "${output}\n${errors}" output)
    if(output)
      string(REPLACE "\n" "\n  " output "\n${output}")
    endif()
    training_failed("${name}: ${problem} from ${TRAINEE} -q <${input}${output}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  training_failed("no benchmark in ${BENCH_DIR}/benchmarks.txt")
endif()

file(GLOB_RECURSE profile RELATIVE "${INSTRUMENTED_DIR}" "${INSTRUMENTED_DIR}/*.gcda")
if(NOT profile)
  training_failed("the instrumented program wrote no profile in ${INSTRUMENTED_DIR}")
endif()

# Profiles of objects no longer trained go, then the new ones take their place.
file(GLOB_RECURSE stale "${PROFILE_DIR}/*.gcda")
foreach(file IN LISTS stale)
  string(FIND "${file}" "${INSTRUMENTED_DIR}/" at)
  if(NOT at EQUAL 0)
    file(REMOVE "${file}")
  endif()
endforeach()
foreach(file IN LISTS profile)
  get_filename_component(dir "${PROFILE_DIR}/${file}" DIRECTORY)
  file(COPY "${INSTRUMENTED_DIR}/${file}" DESTINATION "${dir}")
endforeach()

list(LENGTH profile files)
message(STATUS "Profile-guided build: ${count} programs run, ${files} profile files")
file(TOUCH "${STAMP}")
