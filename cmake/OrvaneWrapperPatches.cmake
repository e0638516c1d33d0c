# The framework's plug-in wrappers and two of its modules are built from patched copies
# in the build folder (the installed framework is left as it is). The patches are
# written against one framework version; what each mends, and so what comes back
# without it, one line each (the README carries the same list):
set(ORVANE_PATCHED_JUCE_VERSION 7.0.5)
set(ORVANE_PATCH_MENDS
  "juce-lv2-unconnected-ports: LV2 reads and writes audio ports the host left unconnected (the optional sidechain), and the plug-in crashes"
  "juce-lv2-bypass-parameter: LV2 overwrites the plug-in's Bypass from the host's enabled port every block, so automation and the editor's switch do nothing"
  "juce-lv2-patch-get: LV2 leaves a host's patch:Get unanswered, so hosts show every parameter at 0 until it changes"
  "juce-lv2-ttl-scale-points-sidechain: LV2 writes choice scale points as normalised values (68 wrong ones) and leaves the sidechain ports unmarked"
  "juce-lv2-ui-resize-limits: an LV2 host's resize outside the editor's limits leaves the editor cut off in a window of another size"
  "juce-lv2-ui-scaled-size: at a fractional scale the LV2 editor ends a pixel larger than its window (cut off) and asks the host for a larger window at every round"
  "juce-lv2-message-thread-activate: LV2 activate does not prepare again, so a reactivated instance plays on what it heard before"
  "juce-lv2-parameter-iri: (start-up speed only) LV2 escapes every parameter identifier twice for every instance"
  "juce-lv2-processor-destroyed-first: LV2 frees its parameter listeners before the processor, whose restore take-up may still be calling them"
  "juce-lv2-instances-made-one-at-a-time: LV2 instances made on several threads at once race on the framework's process-wide values"
  "juce-lv2-changed-parameters: (speed only) LV2 exchanges every word of its parameters' change flags in every block, though most blocks change none"
  "juce-vst3-wrapper: VST3 blocks longer than the set-up size overrun the wrapper's buffers (heap corruption)"
  "juce-vst3-no-allocation-per-block: VST3 copies each bus's channel mapping, allocating on the audio thread, every block"
  "juce-vst3-list-parameters: VST3 choice parameters are not flagged as lists, so hosts show stepped sliders instead of their names"
  "juce-vst3-editor-scaled-size: at a fractional scale the VST3 host's window is sized a pixel off the editor's, which is cut off"
  "juce-vst3-instances-made-one-at-a-time: VST3 instances made on several threads at once race on the framework's process-wide values"
  "juce-linux-message-thread (with juce-vst3-message-thread): on Linux the plug-in's message thread connects to the display at start (a host that loses its display ends), wakes every millisecond, and the last instance's release waits up to a second for it"
  "juce-events-initialiser-count: the framework's count of its users races when instances are made and destroyed on several threads"
  "juce-apvts-no-timer: the value-tree state runs a timer per instance that writes into the tree and the undo history, and may run while a host thread destroys the instance"
  "juce-apvts-fewer-lookups: (start-up speed only) the value-tree state searches its table by identifier for everything it adds")

# Building the LV2 or VST3 wrappers with another framework version stops here unless it
# is asked for: the patches would not apply, and every mend above would be gone.
option(ORVANE_ALLOW_UNPATCHED_WRAPPERS
  "Build the LV2 and VST3 wrappers as the framework ships them when its version is not the one the patches are for" OFF)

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
    message(FATAL_ERROR "${format} wrapper source not found in ${wrapperTarget}: this framework's layout is not the one the patches are for")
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
    message(FATAL_ERROR "${module}.cpp not found in ${module}: this framework's layout is not the one the patches are for")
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

# Patches the framework for the formats given (a list of VST3, LV2, Standalone, AU).
function(orvane_use_patched_wrappers)
  if(NOT JUCE_VERSION VERSION_EQUAL ORVANE_PATCHED_JUCE_VERSION)
    list(JOIN ORVANE_PATCH_MENDS "\n  - " faults)
    set(what "JUCE ${JUCE_VERSION} was found, but the plug-in's patches to the framework are written for JUCE ${ORVANE_PATCHED_JUCE_VERSION}. Without them these faults come back, unless that version mends them itself:\n  - ${faults}\n")
    list(FIND ARGN VST3 vst3)
    list(FIND ARGN LV2 lv2)
    if((vst3 GREATER -1 OR lv2 GREATER -1) AND NOT ORVANE_ALLOW_UNPATCHED_WRAPPERS)
      message(FATAL_ERROR "${what}Build with JUCE ${ORVANE_PATCHED_JUCE_VERSION} (-DJUCE_DIR=<its lib/cmake/JUCE-${ORVANE_PATCHED_JUCE_VERSION}>), leave VST3 and LV2 out of ORVANE_FORMATS, or configure with -DORVANE_ALLOW_UNPATCHED_WRAPPERS=ON to build them as shipped.")
    endif()
    message(WARNING "${what}The framework is built as it ships.")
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
      "${patches}/juce-lv2-processor-destroyed-first.patch"
      "${patches}/juce-lv2-instances-made-one-at-a-time.patch"
      "${patches}/juce-lv2-changed-parameters.patch")
    orvane_patched_copy("${clientDir}/utility/juce_LinuxMessageThread.h" "${out}/lv2/juce_LinuxMessageThread.h"
      "${patches}/juce-linux-message-thread.patch")
  endif()

  orvane_replace_wrapper_source(VST3 "${out}/vst3/juce_VST3_Wrapper.cpp" clientDir)
  if(clientDir)
    orvane_patched_copy("${clientDir}/VST3/juce_VST3_Wrapper.cpp" "${out}/vst3/juce_VST3_Wrapper.cpp"
      "${patches}/juce-vst3-wrapper.patch"
      "${patches}/juce-vst3-list-parameters.patch"
      "${patches}/juce-vst3-editor-scaled-size.patch"
      "${patches}/juce-vst3-message-thread.patch"
      "${patches}/juce-vst3-instances-made-one-at-a-time.patch")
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
