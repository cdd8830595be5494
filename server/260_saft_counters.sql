-- Applied again whenever it changes: every statement here can run twice.
-- The declaration's keys come from the same sequences whether the client or a fill procedure
-- asks for them.
insert into _NextId (Nume, SequenceName) values
    ('D406', 'saft.d406_seq'),
    ('D406Header', 'saft.d406header_seq'),
    ('Partener', 'saft.partener_seq'),
    ('Adresa', 'saft.adresa_seq'),
    ('Contact', 'saft.contact_seq'),
    ('Persoana', 'saft.persoana_seq'),
    ('TaxRegistration', 'saft.taxregistration_seq'),
    ('ContBanca', 'saft.contbanca_seq')
on conflict do nothing;
