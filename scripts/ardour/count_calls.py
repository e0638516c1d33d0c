# gdb script: counts the calls a host makes across the plug-in boundary while it removes
# an instance (ARDOUR::Route::remove_processor) and between removals. Breakpoints never
# stop the process; each hit only counts. Loaded with: gdb -x count_calls.py
import collections
import gdb
import os
import time

# Per-cycle calls (run, process, connect_and_run) are left out: counting them would
# slow the audio thread, and a removal does not change how often they come.
HOST_SIDE = [
    "ARDOUR::LV2Plugin::add_state",
    "ARDOUR::LV2Plugin::set_state",
    "ARDOUR::LV2Plugin::load_preset",
    "ARDOUR::LV2Plugin::activate",
    "ARDOUR::LV2Plugin::deactivate",
    "ARDOUR::LV2Plugin::cleanup",
    "ARDOUR::LV2Plugin::latency_compute_run",
    "ARDOUR::LV2Plugin::set_block_size",
    "ARDOUR::LV2Plugin::announce_property_values",
    "ARDOUR::LV2Plugin::plugin_latency",
    "ARDOUR::LV2Plugin::extension_data",
    "ARDOUR::LV2Plugin::get_parameter",
    "ARDOUR::LV2Plugin::~LV2Plugin",
    "ARDOUR::VST3Plugin::add_state",
    "ARDOUR::VST3Plugin::set_state",
    "ARDOUR::VST3Plugin::set_block_size",
    "ARDOUR::VST3Plugin::plugin_latency",
    "ARDOUR::VST3Plugin::~VST3Plugin",
    "Steinberg::VST3PI::save_state",
    "Steinberg::VST3PI::load_state",
    "Steinberg::VST3PI::activate",
    "Steinberg::VST3PI::deactivate",
    "Steinberg::VST3PI::plugin_latency",
    "Steinberg::VST3PI::set_block_size",
    "Steinberg::VST3PI::update_processor",
    "Steinberg::VST3PI::synchronize_states",
    "Steinberg::VST3PI::update_shadow_data",
    "Steinberg::VST3PI::restartComponent",
    "Steinberg::VST3PI::enable_io",
    "Steinberg::VST3PI::get_parameter",
    "Steinberg::VST3PI::set_parameter",
    "Steinberg::VST3PI::terminate",
    "ARDOUR::PluginInsert::activate",
    "ARDOUR::PluginInsert::deactivate",
    "ARDOUR::PluginInsert::flush",
    "ARDOUR::PluginInsert::configure_io",
    "ARDOUR::PluginInsert::latency_changed",
    "ARDOUR::PluginInsert::plugin_latency",
    "ARDOUR::PluginInsert::drop_references",
    "ARDOUR::Session::update_latency_compensation",
    "ARDOUR::Session::resort_routes",
    "PBD::Controllable::remove",
]
PLUGIN_SIDE = [
    "TheOrvaneAudioProcessor::getStateInformation",
    "TheOrvaneAudioProcessor::setStateInformation",
    "TheOrvaneAudioProcessor::prepareToPlay",
    "TheOrvaneAudioProcessor::releaseResources",
    "TheOrvaneAudioProcessor::~TheOrvaneAudioProcessor",
    "juce::lv2_client::LV2PluginInstance::~LV2PluginInstance",
    "juce::JuceVST3Component::getState",
    "juce::JuceVST3Component::setState",
    "juce::JuceVST3Component::setActive",
    "juce::JuceVST3Component::setProcessing",
    "juce::JuceVST3Component::setupProcessing",
    "juce::JuceVST3Component::getLatencySamples",
    "juce::JuceVST3Component::getBusInfo",
    "juce::JuceVST3Component::getBusCount",
    "juce::JuceVST3Component::activateBus",
    "juce::JuceVST3Component::setBusArrangements",
    "juce::JuceVST3Component::getBusArrangement",
    "juce::JuceVST3Component::getTailSamples",
    "juce::JuceVST3Component::terminate",
    "juce::JuceVST3EditController::setComponentState",
    "juce::JuceVST3EditController::getUnitInfo",
    "juce::JuceVST3EditController::terminate",
    "Steinberg::Vst::EditController::getState",
    "Steinberg::Vst::EditController::setState",
    "Steinberg::Vst::EditController::getParameterCount",
    "Steinberg::Vst::EditController::getParameterInfo",
    "Steinberg::Vst::EditController::getParamNormalized",
    "Steinberg::Vst::EditController::setParamNormalized",
    "Steinberg::Vst::EditController::getParamStringByValue",
]

phase = {"in": False, "k": 0}
counts = collections.Counter()
log = open(os.environ.get("COUNT_LOG", "/tmp/count_calls.log"), "w")


def thread_name():
    t = gdb.selected_thread()
    return t.name or "?"


class Counter(gdb.Breakpoint):
    def __init__(self, spec):
        super().__init__(spec, internal=True)
        self.silent = True
        self.spec = spec

    def stop(self):
        where = "removal" if phase["in"] else "between"
        counts[(phase["k"], where, self.spec, thread_name())] += 1
        return False


class RemovalEnd(gdb.FinishBreakpoint):
    def stop(self):
        flush("end")
        phase["in"] = False
        return False

    def out_of_scope(self):
        phase["in"] = False


def flush(tag):
    for (k, where, spec, thread), n in sorted(counts.items()):
        log.write("%s k=%d %s %s [%s] %d\n" % (tag, k, where, spec, thread, n))
    log.write("%s k=%d t=%.6f\n" % (tag, phase["k"], time.monotonic()))
    log.flush()
    counts.clear()


class RemovalBegin(gdb.Breakpoint):
    def stop(self):
        if phase["k"] == 0:
            for s in HOST_SIDE + PLUGIN_SIDE:
                try:
                    Counter(s)
                except gdb.error as e:
                    log.write("no breakpoint for %s: %s\n" % (s, e))
        flush("before")
        phase["k"] += 1
        phase["in"] = True
        RemovalEnd(gdb.newest_frame(), internal=True)
        return False


gdb.execute("set pagination off")
gdb.execute("set breakpoint pending on")
gdb.execute("handle SIGPIPE SIGUSR1 SIGUSR2 SIG32 SIG33 SIG34 SIG35 nostop noprint pass")
RemovalBegin("ARDOUR::Route::remove_processor", internal=True)
gdb.execute("run")
flush("exit")
gdb.execute("quit")
