# corvala_library(<name> [DEPS <targets...>])
# A static library made of every .cpp file of the calling folder.
function(corvala_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
    foreach(_ex IN LISTS ARG_EXCLUDE)
        list(FILTER _sources EXCLUDE REGEX "/${_ex}$")
    endforeach()
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/.." )
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

# The time-out of a test, in seconds. A sanitizer build runs several times
# slower and raises it (scripts/sanitize).
set(CORVALA_TEST_TIMEOUT 300 CACHE STRING "Time-out of each test, in seconds")

# corvala_tests(LIBS <targets...> [EXTRA <sources...>])
# One Qt Test executable per tst_*.cpp file of the calling folder, registered
# with CTest under "<folder>/<name>" and run offscreen with isolated paths.
function(corvala_tests)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;EXTRA" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT ${CORVALA_TEST_TIMEOUT})
    endif()
    get_filename_component(_area "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
    foreach(_src IN LISTS _tests)
        get_filename_component(_name "${_src}" NAME_WE)
        set(_target "${_area}_${_name}")
        add_executable(${_target} ${_src} ${ARG_EXTRA})
        target_link_libraries(${_target} PRIVATE corvala_testsupport ${ARG_LIBS} Qt6::Test)
        add_test(NAME "${_area}/${_name}" COMMAND ${_target})
        set_tests_properties("${_area}/${_name}" PROPERTIES
            TIMEOUT ${ARG_TIMEOUT}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
endfunction()

# corvala_test_helper(<name> <sources...> [LIBS <targets...>])
# A stand-in program used by the tests, built into <build>/tests/helpers.
function(corvala_test_helper name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/helpers")
endfunction()
