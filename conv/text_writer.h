// Writes what the 'import' function reads: the definition text (a class, a
// record, a file and one typed line per field) and the data text (a
// form-feed line per record, then one line per converted field). Writes the
// field lines and the record counter of the console report. The streams
// belong to the run.
#ifndef KESTRAVO_CONV_TEXT_WRITER_H
#define KESTRAVO_CONV_TEXT_WRITER_H

#include <cstddef>
#include <cstdint>

#include "conv/field_types.h"
#include "conv/table_reader.h"
#include "platform/stream.h"

// Writes the definition's type code for the field (" s 10\n", " d \n", ...)
// into code, zero-terminated, as its type's description in
// conv/field_types.h gives it. Returns false, leaving code empty, for a
// type the converter does not convert.
bool type_code(const FIELD_INFO& entry, char code[TYPE_CODE_ROOM]);

// Writes the definition text to `definition` and the field lines of the
// report to the console. A field of an unknown type keeps its report line
// but is left out of the definition. Write errors show in the stream's
// has_failed.
void write_definition(STREAM& definition, const FIELD_TABLE& table);

// Writes the data text of every record that lies wholly inside the table
// file to `data`, and the running record counter to the console. Records
// are read in order, as many at a time as the table's buffer holds, and
// nothing is allocated per record. Stops early once the data stream has
// failed, and at a record the file no longer holds whole (the table shrank
// while it was read). Returns how many records it wrote.
uint32_t write_records(STREAM& table_stream, STREAM& data, const TABLE_INFO& info, const FIELD_TABLE& table);

#endif
