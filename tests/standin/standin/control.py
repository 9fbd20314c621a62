"""The tests' control interface under /_standin/: JSON in, JSON out (or raw bytes for one field)."""

import json

from .crypto import CipherError
from .wire import Reply


class ControlError(Exception):
    """A control call the stand-in cannot carry out; answered with 400 and its text."""


def json_reply(value, status=200):
    return Reply(status=status, body=json.dumps(value).encode("utf-8"))


def _payload(request):
    if not request.body:
        return {}
    try:
        payload = json.loads(request.body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        raise ControlError("the control body is not JSON: %s" % error) from None
    if not isinstance(payload, dict):
        raise ControlError("the control body must be a JSON object")
    return payload


class Control:
    def __init__(self, platform, services):
        self._platform = platform
        self._services = {service.name: service for service in services}

    def handle(self, request):
        parts = request.path.split("/")[2:]
        try:
            reply = self._route(request.method, parts, request)
        except ControlError as error:
            return json_reply({"error": str(error)}, status=400)
        if reply is None:
            return json_reply({"error": "no control operation %s %s" % (request.method, request.path)}, status=404)
        return reply

    def _route(self, method, parts, request):
        platform = self._platform
        if method == "GET" and parts == ["requests"]:
            return json_reply(platform.log.to_json())
        if method == "GET" and parts == ["requests", "count"]:
            return json_reply(platform.log.count())
        if method == "GET" and len(parts) == 3 and parts[0] == "requests" and parts[1].isdigit():
            value = platform.log.field(int(parts[1]), parts[2])
            if value is None:
                raise ControlError("no field %r of request %s" % (parts[2], parts[1]))
            return Reply(body=value, content_type="application/octet-stream")
        if method == "GET" and parts and hasattr(self._services.get(parts[0]), "query"):
            return self._query(self._services[parts[0]], parts[1:])
        if method != "POST":
            return None
        payload = _payload(request)
        if parts == ["requests", "clear"]:
            platform.log.clear()
            return json_reply({})
        if parts == ["keys"]:
            return self._set_keys(payload)
        if parts == ["stalls", "release"]:
            return json_reply(platform.stalls.release_all())
        if parts == ["reset"]:
            platform.stalls.drop_all()
            platform.log.clear()
            platform.keys.reset()
            for service in self._services.values():
                service.reset()
            return json_reply({})
        if len(parts) == 2 and parts[0] in self._services:
            try:
                result = self._services[parts[0]].control(parts[1], payload)
            except ValueError as error:
                raise ControlError(str(error)) from None
            return None if result is None else json_reply(result)
        return None

    @staticmethod
    def _query(service, parts):
        """A service's GET below its name: JSON, or raw bytes as they stand."""
        try:
            result = service.query(parts)
        except ValueError as error:
            raise ControlError(str(error)) from None
        if isinstance(result, bytes):
            return Reply(body=result, content_type="application/octet-stream")
        return None if result is None else json_reply(result)

    def _set_keys(self, payload):
        unknown = set(payload) - {"aesKey", "rsaModulus", "rsaPrivateExponent"}
        if unknown:
            raise ControlError("unknown key fields: %s" % ", ".join(sorted(unknown)))
        try:
            if "aesKey" in payload:
                self._platform.keys.set_aes(payload["aesKey"])
            if "rsaModulus" in payload or "rsaPrivateExponent" in payload:
                self._platform.keys.set_rsa(payload.get("rsaModulus"), payload.get("rsaPrivateExponent"))
        except CipherError as error:
            raise ControlError(str(error)) from None
        return json_reply({})
