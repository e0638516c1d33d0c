# Faults in the framework's (7.0.5) plug-in wrappers, mended in the project:
#  - LV2: the wrapper reads from and writes to every audio port without checking that
#    the host connected it. A host may legally leave the ports of an optional bus (our
#    sidechain) unconnected, and the plug-in then crashes.
#  - VST3: the wrapper copies each bus's channel mapping, which allocates, for every
#    input bus in every block on the audio thread.
#  - VST3: a block longer than the host's set-up block size overruns the wrapper's
#    buffers (heap corruption); such blocks are now processed in pieces.
#  - VST3: choice parameters are not flagged as lists, so hosts show stepped sliders
#    instead of menus of their names.
#  - LV2: the wrapper overwrites the plug-in's bypass parameter in every block from the
#    host's "enabled" port, which reads as enabled when the host leaves it alone, so
#    the plug-in's own bypass (automation, the editor's switch) does nothing. The port
#    now moves the parameter only when the host connected it and changed it.
#  - LV2: a host's patch:Get goes unanswered, so hosts show every parameter at 0 until
#    it changes; it is now answered with patch:Set messages (all parameters, or the
#    one asked for), spread over blocks when the host's output buffer is small.
#  - LV2: choice scale points are written as normalised values although the range,
#    default and every value sent are in the parameter's own range (choice indices);
#    and the sidechain bus's ports are not marked lv2:isSideChain.
#  - LV2: a host's resize of the editor's window outside the editor's size limits
#    leaves the editor at its limit inside a window of another size, cut off; the
#    host is now asked for the size the editor took.
#  - Both wrappers on Linux: the message thread the plug-in runs inside the host
#    connects to the display as it starts, although no editor may ever open (and a
#    host whose display goes away then ends), and wakes every millisecond to look for
#    messages. It now sleeps until a message or a descriptor's event arrives, and the
#    first window connects to the display.
#  - LV2: activate does nothing, so a host that deactivates and activates an instance
#    hears what the instance heard before; activate now prepares the processor again,
#    as the VST3 wrapper's setActive does.
#  - The value-tree state runs a timer on the message thread for every instance,
#    whose callback writes into the tree and the undo history; it fires while nothing
#    changes and may still be running while a host's thread destroys the instance.
#    It no longer starts; the processor writes the values into the tree itself.
#  - LV2: every instance escapes every parameter identifier for its IRI twice, a
#    character at a time, although an identifier of plain letters and digits comes
#    through unchanged; such an identifier is now taken as it is.
#  - The value-tree state, as it is built, searches its table by identifier (a
#    comparison of whole identifiers at every step) for every parameter it adds, for
#    every child it adds to its tree and for every value it first writes there, each
#    search finding what it already holds. It now fills the table in order and
#    connects its own children and values without searching.
# Each format compiles patched copies of the files concerned from the build folder;
# the installed framework is left as it is.

# Copies <original> to <output> with CRLF line ends made LF (the framework ships
# CRLF; the patches are written against LF) and applies the patch files that follow,
# in their order (each is written against the file as the ones before it left it).
function(orvane_patched_copy original output)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" ${ARGN})
  find_program(ORVANE_PATCH_PROGRAM patch REQUIRED)

  get_filename_component(name "${output}" NAME)
  set(workDir "${CMAKE_BINARY_DIR}/patched-juce/work")
  file(READ "${original}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  file(REMOVE_RECURSE "${workDir}")
  file(WRITE "${workDir}/${name}" "${text}")
  foreach(patchFile IN LISTS ARGN)
    execute_process(
      COMMAND "${ORVANE_PATCH_PROGRAM}" --batch --forward --no-backup-if-mismatch --reject-file=- -p1 -i "${patchFile}"
      WORKING_DIRECTORY "${workDir}"
      RESULT_VARIABLE result
      OUTPUT_VARIABLE log
      ERROR_VARIABLE log)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${patchFile} does not apply to ${original}:\n${log}\n"
                          "Check whether this framework version still needs it.")
    endif()
  endforeach()
  # Copied only when the content changes, so a re-configure does not rebuild the wrapper.
  configure_file("${workDir}/${name}" "${output}" COPYONLY)
  file(REMOVE_RECURSE "${workDir}")
endfunction()

# Makes the wrapper library of <format> compile <replacement> in place of its
# juce_audio_plugin_client_<format>.cpp. Returns the client module's folder in
# <clientDirVar>, empty when the source is not found (another framework layout).
function(orvane_replace_wrapper_source format replacement clientDirVar)
  set(wrapperTarget juce_audio_plugin_client_${format})
  get_target_property(sources ${wrapperTarget} INTERFACE_SOURCES)
  set(entry "${sources}")
  list(FILTER entry INCLUDE REGEX "/juce_audio_plugin_client_${format}\\.cpp$")
  if(NOT entry)
    message(WARNING "${format} wrapper source not found in ${wrapperTarget}; building it unpatched")
    set(${clientDirVar} "" PARENT_SCOPE)
    return()
  endif()
  list(REMOVE_ITEM sources "${entry}")
  list(APPEND sources "${replacement}")
  set_property(TARGET ${wrapperTarget} PROPERTY INTERFACE_SOURCES "${sources}")
  get_filename_component(clientDir "${entry}" DIRECTORY)
  set(${clientDirVar} "${clientDir}" PARENT_SCOPE)
endfunction()

# Makes <module> compile a copy of its unity source <module>.cpp that includes
# <patchedFile> in place of its own <relativeInclude>; every other file the copy
# includes is the module's own.
function(orvane_replace_module_include module relativeInclude patchedFile)
  get_target_property(sources ${module} INTERFACE_SOURCES)
  set(entry "${sources}")
  list(FILTER entry INCLUDE REGEX "/${module}\\.cpp$")
  if(NOT entry)
    message(WARNING "${module}.cpp not found in ${module}; building it unpatched")
    return()
  endif()
  get_filename_component(moduleDir "${entry}" DIRECTORY)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${entry}")
  file(READ "${entry}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  set(before "${text}")
  string(REPLACE "#include \"${relativeInclude}\"" "#include \"${patchedFile}\"" text "${text}")
  if(text STREQUAL before)
    message(FATAL_ERROR "${entry} does not include ${relativeInclude}")
  endif()
  string(REGEX REPLACE "#include \"([^\"/][^\"]*)\"" "#include \"${moduleDir}/\\1\"" text "${text}")
  set(copy "${CMAKE_BINARY_DIR}/patched-juce/${module}/${module}.cpp")
  file(WRITE "${copy}.new" "${text}")
  configure_file("${copy}.new" "${copy}" COPYONLY)
  file(REMOVE "${copy}.new")
  list(REMOVE_ITEM sources "${entry}")
  list(APPEND sources "${copy}")
  set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

function(orvane_use_patched_wrappers)
  # The patches are written against this version; the host checks show whether
  # another one still has the faults.
  if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
    message(STATUS "JUCE ${JUCE_VERSION}: the wrapper patches are for 7.0.5, building the wrappers as shipped")
    return()
  endif()

  set(patches "${PROJECT_SOURCE_DIR}/patches")
  set(out "${CMAKE_BINARY_DIR}/patched-juce")

  orvane_replace_wrapper_source(LV2 "${out}/lv2/juce_LV2_Client.cpp" clientDir)
  if(clientDir)
    orvane_patched_copy("${clientDir}/LV2/juce_LV2_Client.cpp" "${out}/lv2/juce_LV2_Client.cpp"
      "${patches}/juce-lv2-unconnected-ports.patch"
      "${patches}/juce-lv2-bypass-parameter.patch"
      "${patches}/juce-lv2-patch-get.patch"
      "${patches}/juce-lv2-ttl-scale-points-sidechain.patch"
      "${patches}/juce-lv2-ui-resize-limits.patch"
      "${patches}/juce-lv2-ui-scaled-size.patch"
      "${patches}/juce-lv2-message-thread-activate.patch"
      "${patches}/juce-lv2-parameter-iri.patch"
      "${patches}/juce-lv2-processor-destroyed-first.patch")
    orvane_patched_copy("${clientDir}/utility/juce_LinuxMessageThread.h" "${out}/lv2/juce_LinuxMessageThread.h"
      "${patches}/juce-linux-message-thread.patch")
  endif()

  orvane_replace_wrapper_source(VST3 "${out}/vst3/juce_VST3_Wrapper.cpp" clientDir)
  if(clientDir)
    orvane_patched_copy("${clientDir}/VST3/juce_VST3_Wrapper.cpp" "${out}/vst3/juce_VST3_Wrapper.cpp"
      "${patches}/juce-vst3-wrapper.patch"
      "${patches}/juce-vst3-list-parameters.patch"
      "${patches}/juce-vst3-editor-scaled-size.patch"
      "${patches}/juce-vst3-message-thread.patch")
    orvane_patched_copy("${clientDir}/utility/juce_LinuxMessageThread.h" "${out}/vst3/juce_LinuxMessageThread.h"
      "${patches}/juce-linux-message-thread.patch")
    orvane_patched_copy("${clientDir}/../juce_audio_processors/format_types/juce_VST3Common.h"
      "${out}/vst3/juce_VST3Common.h"
      "${patches}/juce-vst3-no-allocation-per-block.patch")
  endif()

  get_target_property(eventsSources juce_events INTERFACE_SOURCES)
  list(FILTER eventsSources INCLUDE REGEX "/juce_events\\.cpp$")
  if(eventsSources)
    get_filename_component(eventsDir "${eventsSources}" DIRECTORY)
    orvane_patched_copy("${eventsDir}/messages/juce_MessageManager.cpp"
      "${out}/juce_events/juce_MessageManager.cpp"
      "${patches}/juce-events-initialiser-count.patch")
    orvane_replace_module_include(juce_events "messages/juce_MessageManager.cpp"
      "${out}/juce_events/juce_MessageManager.cpp")
  endif()

  get_target_property(processorSources juce_audio_processors INTERFACE_SOURCES)
  list(FILTER processorSources INCLUDE REGEX "/juce_audio_processors\\.cpp$")
  if(processorSources)
    get_filename_component(processorsDir "${processorSources}" DIRECTORY)
    orvane_patched_copy("${processorsDir}/utilities/juce_AudioProcessorValueTreeState.cpp"
      "${out}/juce_audio_processors/juce_AudioProcessorValueTreeState.cpp"
      "${patches}/juce-apvts-no-timer.patch"
      "${patches}/juce-apvts-fewer-lookups.patch")
    orvane_replace_module_include(juce_audio_processors "utilities/juce_AudioProcessorValueTreeState.cpp"
      "${out}/juce_audio_processors/juce_AudioProcessorValueTreeState.cpp")
  endif()
endfunction()
