-- The demo database: a few customers and their orders, a table whose name
-- holds a blank, a view and some indexes. Reached through the SQLite ODBC
-- driver by connection string:
--   DRIVER={SQLite3};Database=<top>/build/demo/quillmoss-demo.sqlite
PRAGMA foreign_keys = ON;

CREATE TABLE customers (
  id       INTEGER PRIMARY KEY,
  name     VARCHAR(40) NOT NULL,
  city     VARCHAR(30),
  country  VARCHAR(30),
  email    VARCHAR(60),
  balance  NUMERIC(12,2) DEFAULT 0,
  since    DATE,
  active   BIT DEFAULT 1,
  notes    TEXT
);

CREATE TABLE orders (
  id           INTEGER PRIMARY KEY,
  customer_id  INTEGER NOT NULL REFERENCES customers(id),
  ordered      TIMESTAMP NOT NULL,
  status       VARCHAR(12) NOT NULL,
  amount       NUMERIC(12,2) NOT NULL
);

CREATE TABLE "order lines" (
  order_id  INTEGER NOT NULL REFERENCES orders(id),
  line_no   INTEGER NOT NULL,
  product   VARCHAR(40) NOT NULL,
  quantity  INTEGER NOT NULL,
  price     NUMERIC(10,2) NOT NULL,
  PRIMARY KEY (order_id, line_no)
);

CREATE UNIQUE INDEX customers_email ON customers(email);
CREATE INDEX customers_city ON customers(country, city);
CREATE INDEX orders_customer ON orders(customer_id, ordered);

INSERT INTO customers (id, name, city, country, email, balance, since, active, notes) VALUES
  (1, 'Anselm Brauer',      'Leipzig',    'Germany',     'anselm@example.org',    1250.50, '2019-03-14', 1, 'Prefers delivery before noon.'),
  (2, 'Beatriz Lobo',       'Porto',      'Portugal',    'beatriz@example.org',      0.00, '2020-07-01', 1, NULL),
  (3, 'Chidi Okafor',       'Lagos',      'Nigeria',     'chidi@example.org',      310.00, '2021-01-20', 1, 'Invoices in English.'),
  (4, 'Dagny Holm',         'Bergen',     'Norway',      'dagny@example.org',     -45.25, '2018-11-05', 0, 'Account closed on request.'),
  (5, 'Émile Fournier',     'Lyon',       'France',      'emile@example.org',     980.00, '2022-05-17', 1, NULL),
  (6, 'Fumiko Sato',        'Osaka',      'Japan',       'fumiko@example.org',    2200.75, '2017-09-30', 1, '佐藤様 — VIP customer.'),
  (7, 'Gustavo Ramírez',    'Puebla',     'Mexico',      'gustavo@example.org',     75.00, '2023-02-11', 1, NULL),
  (8, 'Hannah Whitfield',   'Leeds',      'United Kingdom', 'hannah@example.org',  520.40, '2020-12-24', 1, 'Gift wrapping on every order.');

INSERT INTO orders (id, customer_id, ordered, status, amount) VALUES
  (1001, 1, '2024-01-08 09:15:00', 'shipped',   199.90),
  (1002, 1, '2024-02-19 14:02:33', 'shipped',    49.00),
  (1003, 2, '2024-02-20 08:45:10', 'cancelled',  15.50),
  (1004, 3, '2024-03-03 17:30:00', 'shipped',   310.00),
  (1005, 5, '2024-03-28 11:11:11', 'open',      980.00),
  (1006, 6, '2024-04-02 07:00:00', 'shipped',  1200.00),
  (1007, 6, '2024-04-15 19:45:00', 'open',     1000.75),
  (1008, 7, '2024-05-01 12:00:00', 'shipped',    75.00),
  (1009, 8, '2024-05-09 10:20:30', 'shipped',   520.40),
  (1010, 1, '2024-06-12 16:05:00', 'open',     1001.60);

INSERT INTO "order lines" (order_id, line_no, product, quantity, price) VALUES
  (1001, 1, 'Fountain pen',        1, 149.90),
  (1001, 2, 'Ink, blue',           2,  25.00),
  (1002, 1, 'Notebook A5',         4,  12.25),
  (1003, 1, 'Pencil set',          1,  15.50),
  (1004, 1, 'Desk lamp',           2, 155.00),
  (1005, 1, 'Leather folder',      4, 245.00),
  (1006, 1, 'Writing desk',        1, 1200.00),
  (1007, 1, 'Bookshelf',           1, 950.75),
  (1007, 2, 'Bookends',            2,  25.00),
  (1008, 1, 'Notebook A4',         6,  12.50),
  (1009, 1, 'Gift box',            4, 130.10),
  (1010, 1, 'Fountain pen',        4, 250.40);

CREATE VIEW open_orders AS
  SELECT o.id, c.name, o.ordered, o.amount
  FROM orders o JOIN customers c ON c.id = o.customer_id
  WHERE o.status = 'open';
