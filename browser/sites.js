// Site names of the allow list, shared by the options page and relay.js: what an entry
// typed by the person names, and whether a page's host falls under an entry.
"use strict";
(function (scope) {
  // "https://www.Example.com/path" and "example.com" both give the host name, in lower
  // case; anything that is not a host name gives null.
  function hostOf(text) {
    text = String(text).trim().toLowerCase();
    if (text === "") return null;
    try {
      const host = new URL(text.includes("://") ? text : "http://" + text).hostname;
      return /^[a-z0-9.-]+$/.test(host) && !host.startsWith(".") ? host : null;
    } catch (e) {
      return null;
    }
  }

  // An entry covers its host and every subdomain of it, never a host that merely ends
  // with the same letters ("badexample.com" is not under "example.com").
  function siteIsAllowed(host, sites) {
    host = String(host).toLowerCase();
    return sites.some((site) => host === site || host.endsWith("." + site));
  }

  scope.vantrelSites = { hostOf, siteIsAllowed };
})(globalThis);
