# The wizard walked end to end in Wine's virtual desktop, in a prefix of its
# own and on an X server of its own; it runs its own copy of the program, as
# the start-up test does.
if(TARGET Pairwell AND DIALIX_TESTS)
  dialix_add_script_test(e2e_wizard_flow ${CMAKE_SOURCE_DIR}/tests/e2e/wizard_flow.sh TIMEOUT 900 OWN_DISPLAY)
  set_tests_properties(e2e_wizard_flow PROPERTIES RESOURCE_LOCK pairwell_program)
endif()
