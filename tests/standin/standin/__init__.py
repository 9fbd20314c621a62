"""The local stand-in of the platform, for tests: one HTTP server with a service per module.

Services: webservice (the web methods), files (downloads, faults on the wire included). Each
service has a name, the paths it owns (and optionally path prefixes), serve(request, entry) ->
Reply, control(action, payload) and reset().
"""
