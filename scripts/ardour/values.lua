-- Sends every property of every LV2 instance of a session a value through Ardour's own
-- host controls (as a user's edit or an automation pass does), saves the session and
-- prints what was sent, so that check_values.py can compare it with the state each
-- instance saved. Also counts each instance's host controls by kind.
--   ARD_DIR, ARD_N, ARD_PLUGIN as for removal.lua (LV2 only); ARD_SEED varies the values.
local n      = tonumber (os.getenv ("ARD_N") or "64")
local dir    = assert (os.getenv ("ARD_DIR"), "ARD_DIR not set")
local uri    = assert (os.getenv ("ARD_PLUGIN"), "ARD_PLUGIN not set")
local seed   = tonumber (os.getenv ("ARD_SEED") or "1")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (tonumber (os.getenv ("ARD_BLOCK") or "1024"))
assert (AudioEngine:start (false) == 0, "engine did not start")
assert (create_session (dir, "values", 48000), "no session")

local routes = {}
for t in Session:new_audio_track (2, 2, nil, n, "T", ARDOUR.PresentationInfo.max_order,
                                  ARDOUR.TrackMode.Normal, true):iter () do
	local r = t:to_route ()
	local p = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
	assert (not p:isnil (), "plug-in not found")
	assert (r:add_processor_by_index (p, 0, nil, true) == 0)
	routes[#routes + 1] = r
end
ARDOUR.LuaAPI.usleep (2000000)

local plugin_type = ARDOUR.AutomationType.PluginAutomation
for i, r in ipairs (routes) do
	local a = r:nth_plugin (0):to_automatable ()
	local ports, props, k = 0, 0, 0
	-- The list must stay referenced while it is walked: a temporary one may be collected
	-- half-way, and the walk then reads freed memory (parameters with no control).
	local params = a:all_automatable_params ()
	for param in params:iter () do
		if param:type () == plugin_type then
			ports = ports + 1
		else
			props = props + 1
			k = k + 1
			local c = a:automation_control (param, false)
			local d = c:desc ()
			local frac = ((i * 7 + k * 13 + seed * 31) % 97) / 96
			local v = d.lower + frac * (d.upper - d.lower)
			if d.toggled then
				v = (frac < 0.5) and d.lower or d.upper
			elseif d.integer_step or d.enumeration then
				v = math.floor (v + 0.5)
			end
			c:set_value (v, PBD.GroupControlDisposition.NoGroup)
			print (string.format ("SET %d %s %.9g", i, c:name (), v))
		end
	end
	print (string.format ("CONTROLS %d %s ports %d properties %d", i, r:name (), ports, props))
end
-- Let every instance run a few blocks to take its messages, then save.
ARDOUR.LuaAPI.usleep (2000000)
Session:save_state ("", false, false, false, false, false)
print (string.format ("SAVED %s registered_controllables %d", Session:path (),
                      PBD.Controllable.registered_controllables ():size ()))
routes = nil
collectgarbage ()
close_session ()
