-- Applied again whenever it changes: every statement here can run twice.
-- Demo view-based reports over the accounting data: the report views, the hierarchy
-- partner > invoice > invoice line and invoice > payment, the chart of accounts on its own, and
-- two saved reports with aggregates and a filter on a date, a text and a name.
-- The file can also be applied to a database without accounting data (the tests do so).

insert into Rep_Category (IdCategory, Name) values (1, 'Vanzari'), (2, 'Incasari si plati')
on conflict do nothing;

insert into Rep_View (IdView, Name, DBName) values
    (1, 'Parteneri', 'rapoarte.parteneri'),
    (2, 'Facturi', 'rapoarte.facturi'),
    (3, 'Linii factura', 'rapoarte.linii_factura'),
    (4, 'Plati', 'rapoarte.plati'),
    (5, 'Conturi', 'rapoarte.conturi')
on conflict do nothing;

insert into Rep_ViewField (IdField, IdView, DBName, IsVisible, Caption, Type) values
    (101, 1, 'id_partener', 0, 'Id partener', 'int'),
    (102, 1, 'nume', 1, 'Partener', 'varchar'),
    (103, 1, 'cod_fiscal', 1, 'Cod fiscal', 'varchar'),
    (104, 1, 'cod_tara', 1, 'Tara', 'varchar'),
    (105, 1, 'tip_persoana', 1, 'Tip persoana', 'varchar'),
    (201, 2, 'id_document', 0, 'Id factura', 'int'),
    (202, 2, 'id_partener', 0, 'Id partener', 'int'),
    (203, 2, 'tip', 1, 'Tip factura', 'varchar'),
    (204, 2, 'serie', 1, 'Serie', 'varchar'),
    (205, 2, 'numar', 1, 'Numar factura', 'varchar'),
    (206, 2, 'data', 1, 'Data factura', 'datetime'),
    (207, 2, 'valoare', 1, 'Valoare', 'money'),
    (208, 2, 'tva', 1, 'TVA', 'money'),
    (209, 2, 'total', 1, 'Total', 'money'),
    (210, 2, 'moneda', 1, 'Moneda', 'varchar'),
    (301, 3, 'id_document', 0, 'Id factura', 'int'),
    (302, 3, 'produs', 1, 'Produs', 'varchar'),
    (303, 3, 'cantitate', 1, 'Cantitate', 'float'),
    (304, 3, 'valoare', 1, 'Valoare linie', 'money'),
    (305, 3, 'cont', 1, 'Cont', 'varchar'),
    (401, 4, 'id_document', 0, 'Id factura', 'int'),
    (402, 4, 'data', 1, 'Data plata', 'datetime'),
    (403, 4, 'suma', 1, 'Suma platita', 'money'),
    (404, 4, 'mod_plata', 1, 'Mod plata', 'varchar'),
    (501, 5, 'simbol', 1, 'Simbol', 'varchar'),
    (502, 5, 'denumire', 1, 'Denumire cont', 'varchar'),
    (503, 5, 'tip', 1, 'Tip cont', 'varchar')
on conflict do nothing;

insert into Rep_ViewLink (IdViewLink, IdView, IdViewLinkParent, IsChildMandatory, LinkSQL, ParentHistory, Alias, IdMasterLink) values
    (1, 1, null, 0, null, ';1', 'Parteneri', 1),
    (2, 2, 1, 0, '[p].id_partener = [c].id_partener', ';1;2', 'Facturi', 1),
    (3, 3, 2, 0, '[p].id_document = [c].id_document', ';1;2;3', 'Linii', 1),
    (4, 4, 2, 0, '[p].id_document = [c].id_document', ';1;2;4', 'Plati', 1),
    (5, 5, null, 0, null, ';5', 'Conturi', 5)
on conflict do nothing;

insert into Rep_Report (IdReport, Name, IdOperator, IdCategory) values
    (1, 'Vanzari pe parteneri', 1, 1),
    (2, 'Incasari pe facturi', 1, 2)
on conflict do nothing;

insert into Rep_ReportField (IdRepField, IdReport, IdField, IdViewLink, Caption, Aggregate) values
    (1, 1, 102, 1, 'Partener', ''),
    (2, 1, 205, 2, 'Facturi', 'COUNT'),
    (3, 1, 207, 2, 'Valoare', 'SUM'),
    (4, 1, 209, 2, 'Total', 'SUM'),
    (5, 2, 102, 1, 'Partener', ''),
    (6, 2, 205, 2, 'Numar factura', ''),
    (7, 2, 209, 2, 'Total factura', 'MAX'),
    (8, 2, 403, 4, 'Incasat', 'SUM')
on conflict do nothing;

insert into Rep_Filter (IdFilter, IdReport, Name, Value) values
    (1, 1, 'Facturi de vanzare din 2024',
     'where "Facturi"."data" >= ''2024-01-01'' and' || chr(10) || '"Facturi"."tip" = ''FV'' and' || chr(10)
     || '"Parteneri"."nume" like ''%a%'''),
    (2, 2, 'Incasari', null)
on conflict do nothing;

insert into Rep_FilterField (IdFilterField, IdField, IdViewLink, IdFilter, IdOperator, OrderNr, GroupNr, FieldValue) values
    (1, 206, 2, 1, 6, 1, 0, '2024-01-01'),
    (2, 203, 2, 1, 1, 2, 0, 'FV'),
    (3, 102, 1, 1, 7, 3, 0, '%a%')
on conflict do nothing;
