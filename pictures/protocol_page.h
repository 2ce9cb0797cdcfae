/* protocol_page.h: the printable test protocol's page - one run's header,
 * tables, picture, verdict and signature lines as a section of a
 * self-contained HTML document (UTF-8, no script, nothing referred to
 * outside, the system's fonts, A4 portrait). The page holds texts as they
 * are to be printed; pictures/protocol.cpp fills it from the report and its
 * assessment.
 */
#ifndef TELV_PICTURES_PROTOCOL_PAGE_H
#define TELV_PICTURES_PROTOCOL_PAGE_H

#include <string>
#include <vector>

#include "pictures/svg.h"

/* One printed cell: the measured value as the report prints it, and with a
 * nominal its nominal, band and verdict. Texts are UTF-8. */
struct ProtocolCell {
    std::string measured;   /* "12.250", "-----" */
    int assessed;           /* 0: no nominal for this cell */
    int pass;
    std::string nominal;    /* "12.250", "не срабатывает", "<= 0.130" */
    std::string band;       /* "11.025 ... 13.475" */
    std::string lower, upper, deviation;  /* the table of thresholds and times */
    std::string note;       /* "не сработал", "сработал" or empty */
    std::string missing;    /* a cell the nominal asks for but the run did
                               not measure: "не измерено (прервано)", ... */
};

struct ProtocolRow {
    std::string name;       /* "50 Гц", "12-50", "OVZ1" */
    std::vector<ProtocolCell> cells;
};

struct ProtocolPage {
    std::string number;     /* the unit's number */
    std::string type;       /* the type from the nominal file, or empty */
    std::string date, time; /* of the run's start */
    std::string source;     /* the file the run was read from, for the footer */
    std::string nominalName;/* the nominal file, or empty without one */
    std::string tolerance;  /* the nominal file's default band, or empty */
    std::string calibration;/* "Ue = 16384, Ue50 = 16384, Uu50 = 16384" or
                               that the report does not hold them */
    std::string amplifier;  /* whether the high-voltage amplifier was in */
    int assessed;           /* 1 with a nominal */
    int pass;               /* the run's verdict: pass, */
    int incomplete;         /* or incomplete (neither: fail) */
    int simulated;          /* the report comes from the simulated bench */
    int stopped;            /* the report says the operator stopped the run */
    std::vector<std::string> notMeasured;  /* what kept an incomplete run
                                              from its verdict (UTF-8) */
    int cellsAssessed, cellsOut, cellsMissing;
    std::vector<ProtocolRow> characteristic;
    std::vector<ProtocolRow> thresholds;  /* one cell each */
    std::vector<ProtocolRow> timing;      /* one cell each */
    std::string recording;  /* the timing stage's recording, UTF-8, or that
                               the stage did not run */
    std::string archive;    /* a run read from another unit's archive: what the
                               file's name says (UTF-8); else empty */
    std::string picture;    /* inline SVG, or empty */
    std::vector<std::string> skipped;  /* the file's reports not read or repeated, one line each (UTF-8) */
};

/* Starts the document: doctype, head with the print stylesheet, title. */
void ProtocolBegin(Svg* html, const char* titleUtf8);

/* Appends one run's page (a section that ends in a page break unless it
 * is the last one). */
void ProtocolAppendPage(Svg* html, const ProtocolPage& page);

/* Ends the document. */
void ProtocolEnd(Svg* html);

#endif
