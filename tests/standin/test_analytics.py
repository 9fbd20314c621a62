"""The analytics service's path of the web-service stand-in."""

import json
import unittest

from test_webservice import StandinCase, call_body


class AnalyticsPathTest(StandinCase):
    def test_a_call_to_the_analytics_path_is_answered_and_recorded_like_a_web_service_call(self):
        self.push({"result": 5})
        reply = self.call(target="/Analytics/WebObjects.ashx?CompEncInBody=1")
        self.assertEqual(reply.status, 200)
        self.assertEqual(json.loads(reply.body[2:]), {"Result": 5})

        self.call()
        analytics, web_service = self.requests()
        self.assertEqual((analytics["path"], analytics["service"], analytics["outcome"]),
                         ("/Analytics/WebObjects.ashx", "webservice", "answered 200"))
        self.assertEqual(analytics["webMethod"]["json"], json.loads(call_body()))
        self.assertEqual(analytics["webMethod"]["answer"], "scripted")
        self.assertEqual(web_service["path"], "/WebObjects.ashx")


if __name__ == "__main__":
    unittest.main()
