__version__ = "dev"
