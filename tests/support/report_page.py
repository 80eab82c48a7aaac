#!/usr/bin/python3
"""Reads a rate report page with the standard library's HTML parser and prints what a test
checks as JSON: the cards of the currencies (their charts and findings), the findings listed
at the top, and everything that would make the page depend on more than its own file."""

import json
import sys
from html.parser import HTMLParser


class ReportPage(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.cards = []
        self.summary_findings = []
        self.scripts = 0
        self.outside_references = []
        self.svgs_without_viewbox = 0
        self.open_elements = []
        self.card = None
        self.in_summary = False
        self.finding_text = None
        self.title = ""
        self.in_title = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        classes = (attrs.get("class") or "").split()
        self.open_elements.append(tag)
        if tag == "script":
            self.scripts += 1
        for name in ("src", "href", "xlink:href", "data"):
            value = attrs.get(name)
            if value is not None and not value.startswith("#"):
                self.outside_references.append(value)
        if tag == "link":
            self.outside_references.append(attrs.get("href") or "<link>")
        if tag == "title" and self.card is None:
            self.in_title = True
        if tag == "section" and "card" in classes:
            self.card = {"currency": attrs.get("data-currency"), "svgs": 0, "lines": 0,
                         "dots": 0, "findings": [], "cells": []}
        elif tag == "section" and "summary" in classes:
            self.in_summary = True
        if self.card is not None:
            if tag == "svg":
                self.card["svgs"] += 1
                if "viewbox" not in attrs or attrs.get("width") != "100%":
                    self.svgs_without_viewbox += 1
            elif tag == "polyline":
                self.card["lines"] += 1
            elif tag == "circle":
                self.card["dots"] += 1
            elif tag == "td":
                self.card["cells"].append("")
        if tag == "li" and "finding" in classes:
            self.finding_text = ""

    def handle_endtag(self, tag):
        if self.open_elements and self.open_elements[-1] == tag:
            self.open_elements.pop()
        if tag == "title":
            self.in_title = False
        if tag == "li" and self.finding_text is not None:
            if self.card is not None:
                self.card["findings"].append(self.finding_text)
            elif self.in_summary:
                self.summary_findings.append(self.finding_text)
            self.finding_text = None
        if tag == "section":
            if self.card is not None:
                self.cards.append(self.card)
                self.card = None
            self.in_summary = False

    def handle_data(self, data):
        if self.finding_text is not None:
            self.finding_text += data
        if self.in_title:
            self.title += data
        if self.card is not None and self.open_elements and self.open_elements[-1] == "td":
            self.card["cells"][-1] += data


def main():
    page = ReportPage()
    with open(sys.argv[1], encoding="utf-8") as f:
        page.feed(f.read())
    page.close()
    json.dump({"title": page.title, "cards": page.cards, "summary_findings": page.summary_findings,
               "scripts": page.scripts, "outside_references": page.outside_references,
               "svgs_without_viewbox": page.svgs_without_viewbox}, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
