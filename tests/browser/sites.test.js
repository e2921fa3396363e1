// The allow list's site names (browser/sites.js), run by node's own test runner.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
require("../../browser/sites.js");

const { hostOf, siteIsAllowed } = globalThis.vantrelSites;

test("an entry typed as a site or an address names its host", () => {
  const cases = [
    ["example.com", "example.com"],
    ["  Example.COM ", "example.com"],
    ["https://www.example.com/path?q=1", "www.example.com"],
    ["http://127.0.0.1:8080/", "127.0.0.1"],
    ["", null],
    ["not a site", null],
    ["http://", null],
  ];
  for (const [typed, host] of cases) assert.strictEqual(hostOf(typed), host, typed);
});

test("an entry covers its host and its subdomains only", () => {
  const sites = ["example.com", "127.0.0.1"];
  assert.ok(siteIsAllowed("example.com", sites));
  assert.ok(siteIsAllowed("WWW.Example.com", sites));
  assert.ok(siteIsAllowed("a.b.example.com", sites));
  assert.ok(siteIsAllowed("127.0.0.1", sites));
  assert.ok(!siteIsAllowed("badexample.com", sites));
  assert.ok(!siteIsAllowed("example.com.evil.net", sites));
  assert.ok(!siteIsAllowed("example.org", []));
});
