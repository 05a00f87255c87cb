# quarrimo_e2e_test(TARGET TIMEOUT seconds [PROGRAM] [LIBS lib...])
# One end-to-end test binary from the folder's .cpp files, its tests named e2e_*, on the shared
# support (the gameserver process, and the game program with PROGRAM, whose tests open a
# video device).
function(quarrimo_e2e_test target)
  cmake_parse_arguments(E2E "PROGRAM" "TIMEOUT" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE e2e_support ${E2E_LIBS} GTest::gtest_main)
  set(props ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy" TIMEOUT ${E2E_TIMEOUT})
  if(E2E_PROGRAM)
    list(PREPEND props ${QUARRIMO_VIDEO_TEST_PROPS})
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "e2e_" DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
endfunction()
