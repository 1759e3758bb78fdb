#!/usr/bin/python3
"""Another CalDAV client (python3-caldav) on the calendar Kelvarin syncs with.

caldav_peer.py add URL USER PASSWORD CALENDAR: writes one event, "Dal
telefono", on 20 January 2027 at 10:00 Europe/Rome.
caldav_peer.py list URL USER PASSWORD CALENDAR: one line per event,
SUMMARY|DTSTART|STATUS|RRULE, sorted.
"""
import sys

import caldav

command, url, user, password, calendar_url = sys.argv[1:6]
client = caldav.DAVClient(url, username=user, password=password)
calendar = caldav.Calendar(client=client, url=calendar_url)

if command == "add":
    calendar.save_event(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//peer//caldav//EN\r\n"
        "BEGIN:VEVENT\r\nUID:peer-event-1@example.org\r\nDTSTAMP:20261215T090000Z\r\n"
        "DTSTART;TZID=Europe/Rome:20270120T100000\r\nSUMMARY:Dal telefono\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n")
elif command == "list":
    lines = []
    for event in calendar.events():
        for component in event.icalendar_instance.walk("vevent"):
            start = component.decoded("dtstart")
            rrule = component.get("rrule")
            lines.append("|".join([
                str(component.get("summary")),
                start.isoformat(),
                str(component.get("status", "")),
                rrule.to_ical().decode() if rrule else "",
            ]))
    print("\n".join(sorted(lines)))
