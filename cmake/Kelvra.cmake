include(GoogleTest)

# Adds every direct sub-folder of DIR that holds a CMakeLists.txt.
function(kelvra_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Test suites whose cases start the real program or an X server: their
# names end so.
set(KELVRA_PROGRAM_TEST_SUITES "^([^.]*/)?[A-Za-z_]*(Walk|Program|Programs|Xvfb|EndToEnd)[.]")
set(KELVRA_PROGRAM_TEST_CORES 3)

# kelvra_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...>)
# Builds a GoogleTest executable, linked with the test kit, and registers its
# cases with CTest. Every test
# runs with the program's folders redirected into the build tree, so no test
# touches the user's real preferences, caches or plug-ins.
function(kelvra_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # Every test program may use the test kit (kelvra/testing).
  set(libs ${T_LIBS} kelvra_testing)
  list(REMOVE_DUPLICATES libs)
  target_link_libraries(${T_NAME} PRIVATE ${libs} GTest::gmock GTest::gtest_main GTest::gtest Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${T_NAME})
  file(MAKE_DIRECTORY ${home}/prefs ${home}/cache ${home}/plugins ${home}/tmp)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Test discovery hands each element of a list-valued property on as an argument of its own,
  # which would leave all variables but the first unset; so ctest reads the environment from a
  # script of its own, after the discovered tests.
  set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake)
  file(WRITE ${env_script}
    "if(${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT \"KELVRA_PREFS_DIR=${home}/prefs;KELVRA_CACHE_DIR=${home}/cache;KELVRA_PLUGINS_DIR=${home}/plugins;KELVRA_TEST_TMP=${home}/tmp;KELVRA_RUNTIME_DIR=${home}/runtime;KELVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};SDL_AUDIODRIVER=dummy;SDL_VIDEODRIVER=dummy;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp\")\n"
    "endif()\n"
    # Cases that run the whole program or an X server of their own take
    # several cores and time their steps by the screen: each counts as
    # ${KELVRA_PROGRAM_TEST_CORES} of ctest's jobs, so a run of -j N cannot
    # start more of them than the machine can serve, and a walk that a busy
    # machine slows down has ten minutes.
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n"
    "  if(t MATCHES \"${KELVRA_PROGRAM_TEST_SUITES}\")\n"
    "    set_tests_properties(\"\${t}\" PROPERTIES PROCESSORS ${KELVRA_PROGRAM_TEST_CORES} TIMEOUT 600)\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
endfunction()

# kelvra_add_cases_in_one_process(<test program> <name> <gtest filter>)
# Runs the cases the filter picks in one process, as running the program whole
# does. ctest runs each case alone, which hides what one case leaves behind for
# the next: a freed object that a process-wide thread still uses, a
# registration or a folder not given back.
function(kelvra_add_cases_in_one_process program name filter)
  if(NOT TARGET ${program})
    return()
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${program}-${name})
  file(MAKE_DIRECTORY ${home}/prefs ${home}/cache ${home}/plugins ${home}/tmp)
  add_test(NAME ${name} COMMAND ${program} --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT
    "KELVRA_PREFS_DIR=${home}/prefs;KELVRA_CACHE_DIR=${home}/cache;KELVRA_PLUGINS_DIR=${home}/plugins;KELVRA_TEST_TMP=${home}/tmp;KELVRA_RUNTIME_DIR=${home}/runtime;KELVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};SDL_AUDIODRIVER=dummy;SDL_VIDEODRIVER=dummy;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
endfunction()

# kelvra_add_benchmark(NAME <name> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built only when Google Benchmark is present and run by `make bench`;
# each links the test kit and the benchmark kit (kelvra/benchkit).
function(kelvra_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  set(libs ${B_LIBS} kelvra_testing kelvra_benchkit)
  list(REMOVE_DUPLICATES libs)
  target_link_libraries(${B_NAME} PRIVATE ${libs} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY KELVRA_BENCHMARKS ${B_NAME})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kelvra_add_fuzzer(SOURCE <harness.cpp> LIBS <targets...>)
# One fuzz harness (a file that defines LLVMFuzzerTestOneInput), named after
# its file. Its inputs live beside it in a folder of the same name: seeds/
# (small inputs to start from), regressions/ (inputs that once found a fault),
# optionally fuzz.dict (a libFuzzer dictionary) and make-seeds (a script that
# writes further seeds, made by ffmpeg and the like, into the folder it is
# given). In the fuzz build (KELVRA_FUZZ, clang) the harness links libFuzzer
# and `make fuzz` runs it; in every other build it links a plain driver and a
# test replays its seeds and regressions.
function(kelvra_add_fuzzer)
  cmake_parse_arguments(F "" "SOURCE" "LIBS" ${ARGN})
  get_filename_component(name ${F_SOURCE} NAME_WE)
  get_filename_component(folder ${F_SOURCE} DIRECTORY)
  set(data ${folder}/${name})
  set(libs ${F_LIBS} kelvra_testing)
  list(REMOVE_DUPLICATES libs)
  if(KELVRA_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(kelvra_fuzzers ${name})
  else()
    add_executable(${name} ${F_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/FuzzReplayMain.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${libs} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  # Where `make fuzz` finds the harness's inputs.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.data "${data}\n")
  if(NOT KELVRA_FUZZ)
    set(home ${CMAKE_BINARY_DIR}/testhome/${name})
    file(MAKE_DIRECTORY ${home}/prefs ${home}/cache ${home}/plugins ${home}/tmp)
    add_test(NAME ${name}.Replay
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-replay $<TARGET_FILE:${name}> ${data} ${home}/seeds)
    set_tests_properties(${name}.Replay PROPERTIES TIMEOUT 120 ENVIRONMENT
      "KELVRA_PREFS_DIR=${home}/prefs;KELVRA_CACHE_DIR=${home}/cache;KELVRA_PLUGINS_DIR=${home}/plugins;KELVRA_TEST_TMP=${home}/tmp;KELVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR};SDL_AUDIODRIVER=dummy;SDL_VIDEODRIVER=dummy;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
  endif()
endfunction()

# kelvra_glob_library(<target> <STATIC|SHARED> DIRS <folders...> [LIBS <targets...>])
# A library made of every .cpp in the named folders (relative to the current
# source folder), so that adding a class never means editing this file. Tests
# live in tests/ and benchmarks in bench/ and are never globbed in.
function(kelvra_glob_library target kind)
  cmake_parse_arguments(L "" "" "DIRS;LIBS;INCLUDES" ${ARGN})
  set(srcs)
  foreach(d ${L_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  add_library(${target} ${kind} ${srcs})
  if(L_INCLUDES)
    target_include_directories(${target} PUBLIC ${L_INCLUDES})
  endif()
  if(L_LIBS)
    target_link_libraries(${target} PUBLIC ${L_LIBS})
  endif()
endfunction()

# Lists every folder named <kind> (tests or bench) below the folders <roots> as
# "<name>|<folder>" entries, the name being <target>[_<path>]_<kind>, the path
# taken from the current folder.
function(_kelvra_collect_dirs kind target roots out)
  set(found)
  foreach(root ${roots})
    file(GLOB_RECURSE more CONFIGURE_DEPENDS ${root}/*/${kind}/*.cpp ${root}/${kind}/*.cpp)
    list(APPEND found ${more})
  endforeach()
  set(dirs)
  foreach(f ${found})
    get_filename_component(d ${f} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(result)
  foreach(d ${dirs})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${d})
    string(REGEX REPLACE "/?${kind}$" "" rel "${rel}")
    string(REPLACE "/" "_" rel "${rel}")
    if(rel)
      list(APPEND result "${target}_${rel}_${kind}|${d}")
    else()
      list(APPEND result "${target}_${kind}|${d}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The include trees. Each library's headers are spelled as they always were
# ("capture/ctrl/Controller.h", "yulcore/Utf16.h"), from a folder that holds
# the folders of many libraries (kelvra/, platform/). So that a library sees
# only its own headers and those of what it links, it does not put that
# shared folder on its include path: it puts its own tree,
# <build>/include/<target>, in which its folders alone stand at the same
# relative paths, as links to the source folders. A link to a folder shows
# every header added to it later, and nothing is copied. Where a folder
# holds a library of its own below it, the tree links that folder's entries
# one by one and leaves the other library's folder out.

# Links SOURCE as LINK, unless it already is that link.
function(_kelvra_tree_link source link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL source)
      return()
    endif()
    file(REMOVE ${link})
  elseif(EXISTS ${link})
    # A folder the tree linked entry by entry before; its links go, never
    # what they point to.
    file(REMOVE_RECURSE ${link})
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${source} ${link} SYMBOLIC)
endfunction()

# Mirrors the folder SOURCE at TREE, leaving out the folders LEFT_OUT and
# anything below them; appends every link made to the list named by OUT.
function(_kelvra_tree_mirror source tree left_out out)
  set(links ${${out}})
  set(holds_other FALSE)
  foreach(other ${left_out})
    string(FIND "${other}/" "${source}/" at)
    if(at EQUAL 0)
      set(holds_other TRUE)
    endif()
  endforeach()
  if(NOT holds_other)
    _kelvra_tree_link(${source} ${tree})
    list(APPEND links ${tree})
  else()
    if(IS_SYMLINK ${tree})
      file(REMOVE ${tree})
    endif()
    file(MAKE_DIRECTORY ${tree})
    # A header added here later has to be linked too: a new entry makes the
    # build configure again.
    file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${source}/*)
    foreach(entry ${entries})
      list(FIND left_out ${entry} skipped)
      if(NOT skipped EQUAL -1)
        continue()
      endif()
      get_filename_component(name ${entry} NAME)
      if(IS_DIRECTORY ${entry})
        _kelvra_tree_mirror(${entry} ${tree}/${name} "${left_out}" links)
      else()
        _kelvra_tree_link(${entry} ${tree}/${name})
        list(APPEND links ${tree}/${name})
      endif()
    endforeach()
  endif()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# kelvra_include_tree(<target> SPELLED_FROM <folder> FOLDERS <folders...> [LEFT_OUT <folders...>])
# Builds the include tree of <target>: each of FOLDERS (absolute, below
# SPELLED_FROM, or SPELLED_FROM itself) at its path relative to SPELLED_FROM,
# without the folders LEFT_OUT. Adds to what an earlier call put there, and
# returns the tree's folder in KELVRA_INCLUDE_TREE.
function(kelvra_include_tree target)
  cmake_parse_arguments(T "" "SPELLED_FROM" "FOLDERS;LEFT_OUT" ${ARGN})
  set(tree ${CMAKE_BINARY_DIR}/include/${target})
  get_property(links GLOBAL PROPERTY KELVRA_INCLUDE_TREE_${target})
  foreach(folder ${T_FOLDERS})
    file(RELATIVE_PATH rel ${T_SPELLED_FROM} ${folder})
    if(rel STREQUAL "")
      set(at ${tree})
    else()
      set(at ${tree}/${rel})
    endif()
    _kelvra_tree_mirror(${folder} ${at} "${T_LEFT_OUT}" links)
  endforeach()
  set_property(GLOBAL PROPERTY KELVRA_INCLUDE_TREE_${target} ${links})
  # Links a renamed or moved folder left behind go.
  file(GLOB_RECURSE present LIST_DIRECTORIES true ${tree}/*)
  foreach(entry ${present})
    if(IS_SYMLINK ${entry})
      list(FIND links ${entry} wanted)
      if(wanted EQUAL -1)
        file(REMOVE ${entry})
      endif()
    endif()
  endforeach()
  set(KELVRA_INCLUDE_TREE ${tree} PARENT_SCOPE)
endfunction()

# kelvra_headers_of(<target> [PUBLIC] <libraries...>)
# <target> compiles against the headers of the libraries named, and of what
# they link, without linking them: a plug-in that speaks a library's
# protocol to the program that loads it.
function(kelvra_headers_of target)
  set(scope PRIVATE)
  set(libs ${ARGN})
  if(ARGV1 STREQUAL "PUBLIC")
    set(scope PUBLIC)
    list(REMOVE_AT libs 0)
  endif()
  foreach(lib ${libs})
    target_include_directories(${target} ${scope} $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# Which library a source file belongs to is said by its folder alone:
#   - A library is every .cpp and .c below its folder: the folder of the
#     CMakeLists.txt that declares it, or the DIRS it names when one folder
#     holds the folders of more than one library.
#   - A sub-folder with a CMakeLists.txt of its own holds a library (or
#     modules) of its own: the parent's library stops there, and
#     kelvra_subsystem adds the sub-folder.
#   - tests/, bench/ and fuzz/ folders are the library's test programs,
#     benchmarks and fuzz harnesses; testdata/ and testing/ folders hold test
#     plug-ins and helpers that lines of their own build. None joins the
#     library.
# The folders that hold a library of another layer than their parent's, and
# how each is declared:
#   kelvra/capture/ctrl, audio: kelvra_capture_core, `DIRS ctrl audio` in kelvra/capture/CMakeLists.txt.
#   kelvra/capture/device, streams, recorder, encoder: kelvra_capture, its DIRS in the same file.
#   kelvra/mediafiles/iconcache: kelvra_iconcache, in a CMakeLists.txt of its own.
#   <folder>/testkit: the test kit of the library of that folder (kelvra_model_testkit, kelvra_mediafiles_testkit,
#   kelvra_analysis_testkit, kelvra_mezzanine_testkit, AVCHDUtils_testkit; kelvra_capture_<audio|ctrl|device|streams>_testkit
#   for the folders of the two capture libraries): what other libraries' tests share of its tests, in a
#   CMakeLists.txt of its own, linked by TEST_LIBS (or LIBS of another kit) and reached as <folder>/testkit/...
#   kelvra/framework/os/window: kelvra_framework_window, in a CMakeLists.txt of its own.
#   kelvra/capture/device/testdata: the probe plug-ins, in a CMakeLists.txt of its own.
#   platform/captureplugins: the stand-in cameras, modules listing their files in its CMakeLists.txt.
#   platform/yului/art: the picture generator (yului_art), in a CMakeLists.txt of its own.
#   platform/zul/demo: the demo application (zul_demo_app), in a CMakeLists.txt of its own.
#   kelvra/shotlist, kelvra/Source/TestScripting: compiled into kelvra_ui, by kelvra/Source/UI and TestScripting.
#   kelvra/resources/art: the program's picture sources, drawn by kelvra_draw_art in kelvra/resources/CMakeLists.txt.
#   playstage/testing, framesmith/testing, ingesthub/testing, platform/Hookwell/testing and
#   platform/hostsuites/testing: test plug-ins, each built by a line of its own in the CMakeLists.txt above.
#   Importers/Inc/AVCHDUtils, ImporterFrame: static libraries, each in a CMakeLists.txt of its own.

# Folders below a library's roots that hold a CMakeLists.txt of their own
# (outside test folders): libraries of their own.
function(_kelvra_nested_libraries roots out)
  set(nested)
  foreach(root ${roots})
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${root}/*/CMakeLists.txt)
    foreach(list ${lists})
      get_filename_component(dir ${list} DIRECTORY)
      file(RELATIVE_PATH rel ${root} ${dir})
      if(NOT "/${rel}/" MATCHES "/(tests|bench|testdata|fuzz|testing)/")
        list(APPEND nested ${dir})
      endif()
    endforeach()
  endforeach()
  set(${out} ${nested} PARENT_SCOPE)
endfunction()

# Whether PATH lies in one of the folders FOLDERS.
function(_kelvra_in_folders path folders out)
  set(inside FALSE)
  foreach(folder ${folders})
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0)
      set(inside TRUE)
    endif()
  endforeach()
  set(${out} ${inside} PARENT_SCOPE)
endfunction()

# kelvra_subsystem(<target> [SHARED] [DIRS <folders...>] [INCLUDES <dirs...>]
#                  [LIBS PUBLIC <targets...> PRIVATE <targets...>] [TEST_LIBS <targets...>])
# A library made of the sources of its folders, as the rules above say.
# A link is PUBLIC only when the library's own headers (its include tree)
# include a header of the library linked, so that its callers see that
# library's headers too; every other link is PRIVATE, and a caller that
# includes such a library's headers links it itself. scripts/link-scopes
# says which a link should be. Static libraries still carry their PRIVATE
# links on the program's link line. TEST_LIBS are linked into the test
# programs, benchmarks and harnesses only.
# Every tests/ folder becomes one GoogleTest executable named
# <target>_<folder>_tests linked with the library; every bench/ folder one
# benchmark; every file of a fuzz/ folder one fuzz harness. New classes and
# tests need no edit here.
function(kelvra_subsystem target)
  cmake_parse_arguments(S "SHARED" "EXCLUDE" "DIRS;INCLUDES;LIBS;TEST_LIBS" ${ARGN})
  if(S_EXCLUDE)
    message(FATAL_ERROR "kelvra_subsystem(${target}): EXCLUDE is gone; give the folder of the other "
                        "library a CMakeLists.txt of its own (cmake/Kelvra.cmake)")
  endif()
  set(roots)
  if(S_DIRS)
    foreach(d ${S_DIRS})
      list(APPEND roots ${CMAKE_CURRENT_SOURCE_DIR}/${d})
    endforeach()
  else()
    set(roots ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  _kelvra_nested_libraries("${roots}" nested)
  # Judged by the path below the library's own folder, so that a checkout in
  # a folder that happens to be called tests, bench or fuzz still finds its
  # sources.
  set(srcs)
  foreach(root ${roots})
    file(GLOB_RECURSE more CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.c)
    foreach(src ${more})
      file(RELATIVE_PATH rel ${root} ${src})
      _kelvra_in_folders(${src} "${nested}" elsewhere)
      if(NOT "/${rel}" MATCHES "/(tests|bench|testdata|fuzz|testing)/" AND NOT elsewhere)
        list(APPEND srcs ${src})
      endif()
    endforeach()
  endforeach()
  # INCLUDES names the folders the library's headers are spelled from: the
  # shared folder above its own (kelvra/ when none is named), which becomes
  # the library's include tree, or folders of its own below the folder of
  # its CMakeLists.txt, used as they are.
  if(NOT S_INCLUDES)
    set(S_INCLUDES ${PROJECT_SOURCE_DIR}/kelvra)
  endif()
  set(includes)
  foreach(dir ${S_INCLUDES})
    set(above TRUE)
    foreach(root ${roots})
      string(FIND "${root}/" "${dir}/" at)
      if(NOT at EQUAL 0 OR root STREQUAL dir)
        set(above FALSE)
      endif()
    endforeach()
    string(FIND "${dir}/" "${CMAKE_CURRENT_SOURCE_DIR}/" own)
    if(above)
      kelvra_include_tree(${target} SPELLED_FROM ${dir} FOLDERS ${roots} LEFT_OUT ${nested})
      list(APPEND includes ${KELVRA_INCLUDE_TREE})
    elseif(own EQUAL 0)
      list(APPEND includes ${dir})
    else()
      message(FATAL_ERROR "kelvra_subsystem(${target}): INCLUDES ${dir} is neither a folder of the library's "
                          "own nor the one its headers are spelled from; link the library whose headers it needs")
    endif()
  endforeach()
  set(S_INCLUDES ${includes})
  if(S_LIBS)
    list(GET S_LIBS 0 first)
    if(NOT first MATCHES "^(PUBLIC|PRIVATE)$")
      message(FATAL_ERROR "kelvra_subsystem(${target}): LIBS begins with PUBLIC or PRIVATE: PUBLIC for a library "
                          "whose headers the library's own headers include, PRIVATE for the rest")
    endif()
  endif()
  if(srcs)
    if(S_SHARED)
      add_library(${target} SHARED ${srcs})
    else()
      add_library(${target} STATIC ${srcs})
    endif()
    target_include_directories(${target} PUBLIC ${S_INCLUDES})
    target_link_libraries(${target} ${S_LIBS})
    target_link_libraries(${target} PUBLIC Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${S_INCLUDES})
    list(REMOVE_ITEM S_LIBS PUBLIC PRIVATE)
    target_link_libraries(${target} INTERFACE ${S_LIBS})
  endif()

  _kelvra_collect_dirs(tests ${target} "${roots}" test_sets)
  foreach(entry ${test_sets})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 dir)
    _kelvra_in_folders(${dir} "${nested}" elsewhere)
    if(elsewhere)
      continue()
    endif()
    file(GLOB dsrcs ${dir}/*.cpp)
    kelvra_add_gtest(NAME ${name} SOURCES ${dsrcs} LIBS ${target} ${S_TEST_LIBS})
  endforeach()

  _kelvra_collect_dirs(bench ${target} "${roots}" bench_sets)
  foreach(entry ${bench_sets})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 dir)
    _kelvra_in_folders(${dir} "${nested}" elsewhere)
    if(elsewhere)
      continue()
    endif()
    file(GLOB dsrcs ${dir}/*.cpp)
    kelvra_add_benchmark(NAME ${name} SOURCES ${dsrcs} LIBS ${target} ${S_TEST_LIBS})
  endforeach()

  # Every file of a fuzz/ folder is a harness of its own.
  foreach(root ${roots})
    file(GLOB_RECURSE harnesses CONFIGURE_DEPENDS ${root}/*/fuzz/*.cpp ${root}/fuzz/*.cpp)
    foreach(harness ${harnesses})
      _kelvra_in_folders(${harness} "${nested}" elsewhere)
      if(elsewhere)
        continue()
      endif()
      # Files in a harness's own data folder are inputs, not harnesses.
      if(NOT "${harness}" MATCHES "/fuzz/[^/]+\\.cpp$")
        continue()
      endif()
      kelvra_add_fuzzer(SOURCE ${harness} LIBS ${target} ${S_TEST_LIBS})
    endforeach()
  endforeach()

  # The libraries of the sub-folders, once this one and its tests are made.
  foreach(dir ${nested})
    add_subdirectory(${dir})
  endforeach()
endfunction()

# kelvra_embed_resources(<target> DIR <folder> [FILES <extra files...>])
# Builds every file below DIR (and the FILES, which may be outputs of custom
# commands) into <target> and registers them in base::ResourceTable when the
# target is loaded: the type is the file's extension in lower case, the name
# its base name ("layouts/FIELDMONITOR.xml" is type "xml", name
# "FIELDMONITOR"). The bytes are included by the assembler, so large files
# cost nothing at configure time.
function(kelvra_embed_resources target)
  cmake_parse_arguments(E "" "DIR" "FILES" ${ARGN})
  set(files)
  if(E_DIR)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${E_DIR}/*)
    # Drawing sources of pictures (art/) are built, not embedded.
    list(FILTER files EXCLUDE REGEX "/(README\\.md|CMakeLists\\.txt)$|/art/")
  endif()
  list(APPEND files ${E_FILES})
  list(SORT files)
  set(asm "")
  set(decls "")
  set(adds "")
  set(i 0)
  foreach(f ${files})
    get_filename_component(ext ${f} LAST_EXT)
    get_filename_component(name ${f} NAME_WLE)
    string(SUBSTRING "${ext}" 1 -1 type)
    string(TOLOWER "${type}" type)
    set(sym "kelvra_resource_${target}_${i}")
    string(APPEND asm "    \".balign 16\\n\"\n    \".hidden ${sym}_begin\\n.hidden ${sym}_end\\n\"\n")
    string(APPEND asm "    \"${sym}_begin:\\n\"\n    \".incbin \\\"${f}\\\"\\n\"\n    \"${sym}_end:\\n\"\n")
    string(APPEND decls "extern \"C\" const std::uint8_t ${sym}_begin[];\nextern \"C\" const std::uint8_t ${sym}_end[];\n")
    string(APPEND adds "    table.Add(\"${type}\", \"${name}\", {${sym}_begin, ${sym}_end});\n")
    math(EXPR i "${i} + 1")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  set(content "// Generated by kelvra_embed_resources: the resources of ${target}.\n#include <cstdint>\n\n#include \"base/ResourceTable.h\"\n\n")
  string(APPEND content "asm(\".section .rodata\\n\"\n${asm}    \".previous\\n\");\n\n${decls}\nnamespace {\n\n")
  string(APPEND content "struct Registrar {\n  Registrar() {\n    base::ResourceTable& table = base::ResourceTable::Get();\n${adds}    (void)table;\n  }\n} registrar;\n\n}  // namespace\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${content}" @ONLY)
  target_sources(${target} PRIVATE ${out})
  target_link_libraries(${target} PRIVATE platform_base)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()
