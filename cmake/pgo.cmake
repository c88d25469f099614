# Profile-guided optimisation of the Release build (GCC).
#
# An instrumented copy of the interpreter is configured from this same source
# tree and built in <build>/pgo/build; cmake/pgo_train.cmake runs the benchmark
# programs with it and copies the profile it leaves (one .gcda file beside
# each object) to the same relative paths in this build, where -fprofile-use
# looks for it. The core library and the two programs are compiled only after
# the training, and again whenever it runs again: a source change rebuilds
# the instrumented copy, which trains again.
#
# Included from the top-level CMakeLists.txt once the targets exist.

include(ExternalProject)

set(TARVIK_PGO_DIR ${CMAKE_BINARY_DIR}/pgo)
set(_pgo_build_dir ${TARVIK_PGO_DIR}/build)
set(_pgo_trainee ${_pgo_build_dir}/tarvik${CMAKE_EXECUTABLE_SUFFIX})
set(_pgo_stamp ${TARVIK_PGO_DIR}/profile.stamp)

# The instrumented build compiles exactly as this one (same compiler, flags
# and build type), so that its profile matches the objects compiled here.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _pgo_config)
string(STRIP "${CMAKE_CXX_FLAGS} -fprofile-generate -fprofile-update=single" _pgo_flags)
set(_pgo_cache_args
  "-DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}"
  "-DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER}"
  "-DCMAKE_CXX_FLAGS:STRING=${_pgo_flags}"
  "-DCMAKE_CXX_FLAGS_${_pgo_config}:STRING=${CMAKE_CXX_FLAGS_${_pgo_config}}"
  "-DCMAKE_EXE_LINKER_FLAGS:STRING=${CMAKE_EXE_LINKER_FLAGS}"
  "-DCMAKE_MAKE_PROGRAM:FILEPATH=${CMAKE_MAKE_PROGRAM}"
  -DTARVIK_PGO:BOOL=OFF
  -DTARVIK_TESTS:BOOL=OFF
  -DTARVIK_BENCH:BOOL=OFF
  -DTARVIK_SANITIZE:BOOL=OFF
  -DTARVIK_FUZZ:BOOL=OFF
)
if(CMAKE_CXX_COMPILER_LAUNCHER)
  list(APPEND _pgo_cache_args "-DCMAKE_CXX_COMPILER_LAUNCHER:STRING=${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()

# Built on every build (its own make or ninja finds nothing to do when no
# source changed); its output goes to log files, shown when it fails.
ExternalProject_Add(tarvik_pgo_instrumented
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  PREFIX ${TARVIK_PGO_DIR}
  BINARY_DIR ${_pgo_build_dir}
  CMAKE_CACHE_ARGS ${_pgo_cache_args}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_pgo_trainee}
  INSTALL_COMMAND ""
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON
)

# The training runs when the instrumented program, the benchmark programs or
# the training script change.
file(GLOB _pgo_programs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/tarvik/*.bas)
add_custom_command(
  OUTPUT ${_pgo_stamp}
  COMMAND ${CMAKE_COMMAND}
          -DTRAINEE=${_pgo_trainee}
          -DBENCH_DIR=${CMAKE_SOURCE_DIR}/bench
          -DINSTRUMENTED_DIR=${_pgo_build_dir}
          -DPROFILE_DIR=${CMAKE_BINARY_DIR}
          -DWORK_DIR=${TARVIK_PGO_DIR}/run
          -DSTAMP=${_pgo_stamp}
          -P ${CMAKE_CURRENT_LIST_DIR}/pgo_train.cmake
  DEPENDS ${_pgo_trainee}
          ${CMAKE_CURRENT_LIST_DIR}/pgo_train.cmake
          ${CMAKE_SOURCE_DIR}/bench/benchmarks.txt
          ${_pgo_programs}
  COMMENT "Training the profile-guided build on the benchmark programs"
  VERBATIM
)
add_custom_target(tarvik_pgo_profile DEPENDS ${_pgo_stamp})
add_dependencies(tarvik_pgo_profile tarvik_pgo_instrumented)

# Untrained code (tarvik-early's main, what the benchmarks never reach) is
# optimised as without a profile. A source edited between the instrumented
# build and this one gives a warning, not an error: the next build trains
# again.
set(_pgo_use_options
  -fprofile-use
  -fprofile-partial-training
  -fprofile-correction
  -Wno-missing-profile
  -Wno-error=coverage-mismatch
)
foreach(target tarvik_core tarvik tarvik-early)
  target_compile_options(${target} PRIVATE ${_pgo_use_options})
  add_dependencies(${target} tarvik_pgo_profile)
  # A new profile recompiles every object of the target.
  get_target_property(_pgo_sources ${target} SOURCES)
  get_target_property(_pgo_source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS _pgo_sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${_pgo_source_dir})
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target}
                 APPEND PROPERTY OBJECT_DEPENDS ${_pgo_stamp})
  endforeach()
endforeach()
