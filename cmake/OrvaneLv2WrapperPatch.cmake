# The framework's LV2 wrapper (7.0.5) reads from and writes to every audio port
# without checking that the host connected it. A host may legally leave the ports
# of an optional bus (our sidechain) unconnected, and the plug-in then crashes.
# The LV2 format compiles a patched copy of that one file from the build folder;
# the installed framework is left as it is.
function(orvane_use_patched_lv2_wrapper)
  set(wrapperTarget juce_audio_plugin_client_LV2)
  get_target_property(sources ${wrapperTarget} INTERFACE_SOURCES)
  set(entry "${sources}")
  list(FILTER entry INCLUDE REGEX "/juce_audio_plugin_client_LV2\\.cpp$")
  if(NOT entry)
    message(WARNING "LV2 wrapper source not found in ${wrapperTarget}; building it unpatched")
    return()
  endif()

  get_filename_component(clientDir "${entry}" DIRECTORY)
  set(original "${clientDir}/LV2/juce_LV2_Client.cpp")
  set(patchFile "${PROJECT_SOURCE_DIR}/patches/juce-lv2-unconnected-ports.patch")
  set(workDir "${CMAKE_BINARY_DIR}/patched-juce/work")
  set(patched "${CMAKE_BINARY_DIR}/patched-juce/juce_LV2_Client.cpp")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${patchFile}")

  find_program(ORVANE_PATCH_PROGRAM patch REQUIRED)

  # The file ships with CRLF line ends; the patch is written against LF.
  file(READ "${original}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(REMOVE_RECURSE "${workDir}")
  file(WRITE "${workDir}/juce_LV2_Client.cpp" "${text}")
  execute_process(
    COMMAND "${ORVANE_PATCH_PROGRAM}" --batch --forward --no-backup-if-mismatch --reject-file=- -p1 -i "${patchFile}"
    WORKING_DIRECTORY "${workDir}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The LV2 wrapper patch does not apply to ${original}:\n${output}\n"
                        "Check whether this framework version still needs it.")
  endif()
  # Copied only when the content changes, so a re-configure does not rebuild the wrapper.
  configure_file("${workDir}/juce_LV2_Client.cpp" "${patched}" COPYONLY)

  list(REMOVE_ITEM sources "${entry}")
  list(APPEND sources "${patched}")
  set_property(TARGET ${wrapperTarget} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
