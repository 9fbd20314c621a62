"""The local stand-in of the platform, for tests: one HTTP server with a service per module.

Services: webservice (the web methods), files (downloads, faults on the wire included), events (the
events server, on TCP listeners of its own). Each service has a name, the paths it owns (and optionally
path prefixes), serve(request, entry) -> Reply, control(action, payload), optionally query(parts) for
GET calls below its name and start()/stop() for listeners of its own, and reset(). versionfixture makes
game versions for the file server to serve.
"""
