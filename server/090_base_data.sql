-- Applied again whenever it changes: every statement here can run twice.
-- What every company database starts with: the administrator, groups, rights,
-- settings and the keys of the business windows.

-- One administrator and no one else: a new company's administrator has no password yet and must
-- set one at the first login, unless the set-up was given one (create-db.sh). The demo users are
-- in server/demo.
insert into _Persoana (IdPersoana, Nume, IsActiv, NivAccesConta) values (1, 'Administrator', 1, 100)
on conflict do nothing;
insert into _Utilizator (IdPersoana, NumeUtilizator, Limba, WindowsUsers, SchimbaParola) values
    (1, 'administrator', 'RO', null, 1)
on conflict do nothing;

insert into _Grup (IdGrup, Nume) values (1, 'Administratori'), (2, 'Contabilitate')
on conflict do nothing;
insert into _GrupXUtilizator (IdGrup, IdPersoana, AlegereLocatie, IdSpatiu) values (1, 1, 0, 1)
on conflict do nothing;

insert into _Drept (IdDrept, Nume, Rang) values
    (0, 'Complet', 0), (1, 'Modificare', 1), (2, 'Vizualizare', 2), (3, 'Fara acces', 3)
on conflict do nothing;

insert into _Actiune (IdActiune, Nume, Descriere) values
    (1, 'acD406', 'D406 (Saft-T)'),
    (2, 'aeFactura', 'e-Factura'),
    (3, 'acUtilizator', 'Utilizatori'),
    (4, 'acParametrii', 'Parametrii configurare')
on conflict do nothing;
insert into _GrupXActiuneXDrept (IdGrup, IdActiune, IdDrept)
    select 1, IdActiune, 0 from _Actiune
    union all select 2, IdActiune, 2 from _Actiune
on conflict do nothing;

insert into _Initializari (Nume, Valoare) values
    ('DatabaseLock', '0'),
    ('DatabaseVersion', '1.0.0.1')
on conflict do nothing;

insert into _ConfigurationParams (Cod, Descriere, VAL) values
    ('LOCATIE-InsideDoc', 'Punctul de lucru se alege pe document', '0')
on conflict do nothing;

insert into _PunctLucruPropriu (IdSpatiu, Nume, Adresa) values
    (1, 'Sediu central', 'Bucuresti, Str. Exemplu nr. 1')
on conflict do nothing;

-- Windows virtual-key codes used by the business windows.
insert into ShortCut (ShortCutName, ShortCutKey) values
    ('VK_btnStergeDetaliu', 119),  -- F8
    ('VK_btnVeziDetaliu', 115),    -- F4
    ('VK_btnFiltreaza', 116),      -- F5
    ('VK_btnSalveaza', 113),       -- F2
    ('VK_btnInsert', 45),          -- Insert
    ('VK_btnAnuleaza', 117),       -- F6
    ('VK_btnInchide', 27)
on conflict do nothing;         -- Esc

insert into _NextId (Nume, NextId) values
    ('ElemDic', 100), ('PersonalParam', 100), ('Forms', 0)
on conflict do nothing;

insert into _ElemDictionar (IdElemDic, Nume, IdDic, IsActiv, Cod) values
    (1, 'Factura', 0, 1, 'FACT'),
    (2, 'Chitanta', 0, 1, 'CHIT'),
    (3, 'Ordin de plata', 0, 1, 'OP'),
    (4, 'Nota contabila', 0, 1, 'NC'),
    (5, 'Aviz de insotire', 0, 0, 'AVIZ')
on conflict do nothing;

insert into _PersonalParam (IdParam, Name, Automatic, tip, DefaultValue, Descriere, Grup) values
    (1, 'ExportFolder', 0, 'text', 'Export', 'Folderul in care se scriu fisierele exportate', 'General')
on conflict do nothing;
