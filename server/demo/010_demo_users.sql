-- Applied again whenever it changes: every statement here can run twice.
-- Demo users (their roles' passwords are set by declaratii-admin): administrator / admin,
-- ion / ion123, who may also send e-invoices; maria logs in by her system identity (the set-up
-- script writes it into WindowsUsers and maps it on the server); dan is inactive.
update _Utilizator set SchimbaParola = 0 where IdPersoana = 1;

insert into _Persoana (IdPersoana, Nume, IsActiv, NivAccesConta) values
    (2, 'Popescu Ion', 1, 10),
    (3, 'Ionescu Maria', 1, 10),
    (4, 'Georgescu Dan', 0, 10)
on conflict do nothing;
insert into _Utilizator (IdPersoana, NumeUtilizator, Limba, WindowsUsers, EFactura) values
    (2, 'ion', 'RO', null, 1),
    (3, 'maria', 'RO', null, 0),
    (4, 'dan', 'RO', null, 0)
on conflict do nothing;
insert into _GrupXUtilizator (IdGrup, IdPersoana, AlegereLocatie, IdSpatiu) values
    (2, 2, 0, 1), (2, 3, 0, 1), (2, 4, 0, 1)
on conflict do nothing;

-- The demo's e-Factura service is the local simulator.
insert into _eFact_Hosts (Gazda, PermiteHttp) values ('127.0.0.1', true), ('localhost', true)
on conflict do nothing;
