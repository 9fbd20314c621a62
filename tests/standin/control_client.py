"""The control interface as the stand-in's own tests reach it: one HTTP exchange a call."""

import http.client
import json


def control_call(port, path, payload=None, timeout=10):
    """(status, body) of GET /_standin/<path>, or of a POST of the payload as JSON when there is one."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        if payload is None:
            connection.request("GET", "/_standin/" + path)
        else:
            connection.request("POST", "/_standin/" + path, body=json.dumps(payload),
                               headers={"Content-Type": "application/json"})
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()
